"""Hostile input and misuse: every failure is a Python exception with a clear message."""
import gc
import os
import shutil
import sqlite3
import tempfile
import threading

import zrn

from support import ScratchTest, run_sample_host


class ClosedProjectTest(ScratchTest):
    def make(self):
        project = zrn.create(self.path())
        entity = project.root.add_child()
        entity.props["x"] = 1
        return project, entity

    def assert_closed(self, *uses):
        for use in uses:
            with self.subTest(use=use), self.assertRaisesRegex(RuntimeError, "project is closed"):
                use()

    def test_entities_kept_after_close_raise(self):
        project, entity = self.make()
        props, children, walk = entity.props, project.root.children, project.walk()
        project.close()
        project.close()  # twice is fine
        self.assertTrue(project.closed)
        self.assert_closed(lambda: entity.id, lambda: props["x"], lambda: props.keys(),
                           lambda: entity.parent, lambda: len(children), lambda: next(walk),
                           lambda: entity.add_child(), lambda: project.save(),
                           lambda: project[2], lambda: project.root, lambda: entity.blob())

    def test_entities_kept_after_the_project_is_gone_raise(self):
        project, entity = self.make()
        props = entity.props
        del project
        gc.collect()
        self.assert_closed(lambda: props["x"], lambda: entity.children)

    def test_a_walk_stops_when_entities_are_deleted_under_it(self):
        project, entity = self.make()
        walk = project.walk()
        next(walk)
        entity.remove()
        with self.assertRaisesRegex(RuntimeError, "deleted during the walk"):
            next(walk)
        project.close()


class BadStoreTest(ScratchTest):
    def saved(self):
        with zrn.create(self.path()) as project:
            for n in range(50):
                project.root.add_child().props["n"] = n
            project.save()
        return self.path()

    def test_missing_existing_and_unnamed_stores(self):
        with self.assertRaisesRegex(FileNotFoundError, "no store at"):
            zrn.open(self.path("missing.db"))
        self.assertFalse(os.path.exists(self.path("missing.db")))
        open(self.path("taken.db"), "w").close()
        with self.assertRaisesRegex(FileExistsError, "exists already"):
            zrn.create(self.path("taken.db"))
        with self.assertRaises(TypeError):
            zrn.open(b"/tmp/x.db")
        with self.assertRaises(TypeError):
            zrn.open(42)

    def test_files_that_are_no_store(self):
        with open(self.path("garbage.db"), "wb") as f:
            f.write(os.urandom(4096))
        with open(self.saved(), "rb") as f:
            data = f.read()
        with open(self.path("truncated.db"), "wb") as f:
            f.write(data[: len(data) // 2])
        os.mkdir(self.path("folder.db"))
        open(self.path("empty.db"), "w").close()
        for name in ("garbage.db", "truncated.db", "folder.db", "empty.db"):
            with self.subTest(name), self.assertRaisesRegex(zrn.StoreError, "cannot open"):
                zrn.open(self.path(name))

    def test_rows_that_do_not_load(self):
        path = self.saved()
        with sqlite3.connect(path) as db:
            db.execute("UPDATE EntityTable SET Type = 999 WHERE ID = 7")
        with self.assertRaisesRegex(zrn.StoreError, "999"):
            zrn.open(path)
        with sqlite3.connect(path) as db:
            db.execute("UPDATE EntityTable SET Type = 2, PID = 4000 WHERE ID = 7")
        with self.assertRaisesRegex(zrn.StoreError, "cannot open"):
            zrn.open(path)

    def test_corrupt_entity_data_reads_as_empty(self):
        path = self.saved()
        with sqlite3.connect(path) as db:
            db.execute("UPDATE EntityTable SET Data = x'0100ff07ffffffff' WHERE ID = 7")
            db.execute("UPDATE EntityTable SET Data = randomblob(300) WHERE ID = 8")
        with zrn.open(path) as project:
            self.assertEqual(dict(project[7].props.items()), {})
            self.assertEqual(project[9].props["n"], 7)
            project[8].props.keys()  # whatever the bytes say, no crash

    def test_unreachable_server(self):
        for url in ("postgresql://nobody:secret@127.0.0.1:1/none", "postgresql://%zz"):
            with self.subTest(url), self.assertRaises(zrn.StoreError) as caught:
                zrn.open(url)
            self.assertNotIn("secret", str(caught.exception))


class WrongUseTest(ScratchTest):
    @classmethod
    def setUpClass(cls):
        cls.host = tempfile.mkdtemp(prefix="zrn-py-host-")
        run_sample_host(cls.host)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.host)

    def test_frame_values_are_named_numbers(self):
        shutil.copy(os.path.join(self.host, "model.db"), self.path())
        with zrn.open(self.path()) as project:
            parameters = project.root.children[0].props
            for value in ("7.5", None, True, zrn.Color(1, 2, 3), (1, 2)):
                with self.subTest(value=value), self.assertRaisesRegex(TypeError, "number"):
                    parameters["bay_width"] = value
            with self.assertRaisesRegex(KeyError, "span"):
                parameters["span"] = 1.0
            with self.assertRaises(KeyError):
                parameters["nothing"]
            with self.assertRaisesRegex(TypeError, "cannot be removed"):
                del parameters["bay_width"]
            self.assertEqual(parameters["bay_width"], 7.5)
            self.assertEqual(project.regenerate().regenerated, [])

    def test_wrong_keys_and_entities_without_properties(self):
        with zrn.create(self.path()) as project:
            props = project.root.add_child().props
            for key in (1, None, b"x"):
                with self.subTest(key=key), self.assertRaisesRegex(TypeError, "names are str"):
                    props[key] = 1
            self.assertNotIn(1, props)
            with self.assertRaisesRegex(TypeError, "holds no properties"):
                project.root.props["x"] = 1
            self.assertEqual(len(project.root.props), 0)
            with self.assertRaises(TypeError):
                project["2"]


class ThreadTest(ScratchTest):
    def test_saves_and_reads_from_several_threads(self):
        with zrn.create(self.path()) as project:
            entities = [project.root.add_child() for _ in range(200)]
            errors = []

            def writer():
                try:
                    for round in range(20):
                        for e in entities[::10]:
                            e.props["n"] = round
                        project.save()
                except Exception as error:  # reported below
                    errors.append(error)

            def reader():
                try:
                    for _ in range(20):
                        sum(len(e.props) for e in entities)
                        list(project.walk())
                except Exception as error:
                    errors.append(error)

            threads = [threading.Thread(target=t) for t in (writer, reader, reader)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertEqual(errors, [])
            self.assertEqual(entities[0].props["n"], 19)
