// The shared project store: an entity tree kept in a PostgreSQL database, so
// that several processes (and machines) can work on one project.
#ifndef ZRN_STORE_POSTGRESDEVICE_H
#define ZRN_STORE_POSTGRESDEVICE_H

#include <zrn/Store/EntityStoreDevice.h>
#include <zrn/Store/StoreExport.h>

#include <memory>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace zrn {
namespace detail {
class CPgParams;
class CRevisionIndex;
} // namespace detail

/// A project store in a PostgreSQL database, reached through libpq.
///
/// Open takes a libpq connection string, as a URL
/// ("postgresql://user:password@host:5432/db?options=-csearch_path%3Dplant")
/// or as key=value pairs. The tables (EntityTable, ProjectTable, StoreInfo)
/// live in the connection's current schema, which holds one project; they are
/// created when missing, and a store of a newer schema version is refused.
///
/// Several processes may save one project. Every row carries a revision (the
/// id of the transaction that wrote it), and the device remembers the
/// revision of each row it loaded or saved. A save that would overwrite or
/// delete a row that another process changed or deleted since then, add a
/// row whose id another process took, or add children to an entity another
/// process deleted (and the reverse) fails whole: it is rolled back, the
/// device's remembered revisions and the tree stay as they were,
/// LastErrorIsConflict() is true, and the host reloads and retries. Saving
/// whole (a tree this device did not load or save) overwrites the store.
///
/// BeginAccess opens one transaction (a repeatable-read snapshot while the
/// `loading` option is set) and EndAccess commits it. Rows are written with
/// prepared statements, pipelined, blobs in binary form. A connection lost in
/// the middle of a save fails that save (the server rolls it back); the next
/// Open of the same string reconnects and keeps what the device remembers.
///
/// Swapped-out data that was never saved is kept in a temporary file of this
/// process, so that it survives a lost connection; it is gone on Close.
///
/// Used by one thread at a time.
class ZRN_STORE_API GPostgresDevice : public GEntityStoreDevice {
public:
  /// The schema version this library writes (StoreInfo row "version").
  static constexpr int kSchemaVersion = 1;

  GPostgresDevice();
  ~GPostgresDevice() override;

  /// Connects to the database named by the libpq connection string
  /// `connection` and prepares its tables. Opening the string that is open
  /// already does nothing while the connection works, and reconnects when it
  /// does not. Opening another one keeps the previous store at hand for the
  /// next save, which writes the tree whole, taking the data of entities that
  /// are still swapped out from the previous store. False, with LastError()
  /// saying why, when the server cannot be reached, refuses the login, or
  /// holds a store of a newer schema version.
  bool Open(std::wstring const& connection) override;
  /// The seconds a connection may take to be made when neither the
  /// connection string (connect_timeout) nor the environment
  /// (PGCONNECT_TIMEOUT) says; 10 unless set. 0 waits for as long as the
  /// network does.
  void SetConnectTimeout(int seconds) { m_nConnectTimeout = seconds; }
  /// Disconnects, abandoning an open transaction and any swapped-out data
  /// that was never saved.
  void Close() override;
  bool IsOpen() const override;
  void BeginAccess() override;
  void EndAccess() override;
  bool BeginTransaction() override;
  bool CommitTransaction() override;
  bool RollbackTransaction() override;
  /// Stores `bytes` in the "Data" column of row `id` of `table`, which needs
  /// columns "ID" (unique) and "Data" (bytea). For "EntityTable" the row
  /// must exist and is revision-checked as a save is.
  bool WriteData(std::string const& table, long long id, std::string const& bytes) override;
  bool ReadData(std::string const& table, long long id, std::string& bytes) override;
  /// For "EntityTable" the deletions are revision-checked as a save's are.
  bool DeleteRecords(std::string const& table, std::vector<long long> const& ids) override;
  /// Integer columns come back as 64-bit integers, real and numeric ones as
  /// doubles, bytea as narrow strings of their bytes, everything else as wide
  /// text; SQL NULL as an empty variant. Table names are matched without
  /// regard to case, as PostgreSQL folds unquoted names; so are columns.
  void QueryColumn(std::string const& table, std::vector<std::string> const& columns,
                   std::string const& keyColumn, long long keyValue,
                   std::vector<CVariant>& result) override;

  bool WriteRow(SEntityRow const& row) override;
  bool WriteOrder(long long id, long long order) override;
  bool DeleteRow(long long id) override;
  bool ReadRows(bool withData, RowSink const& sink) override;
  long long RowCount() override;
  bool ReadEntityData(long long id, std::string& bytes) override;
  /// Keeps the larger id counter when another process stored one meanwhile.
  bool WriteProjectState(long long id, char const* data, unsigned size) override;
  bool ReadProjectState(long long id, std::string& bytes) override;
  bool WriteSwapData(long long id, char const* data, unsigned size) override;
  bool ReadSwapData(long long id, std::string& bytes) override;
  bool InTransaction() const override;
  bool ClearRows() override;
  void SetSynced(void const* tree) override;

  /// True when the last failure was a change by another process (reload and
  /// retry), false for every other kind.
  bool LastErrorIsConflict() const { return m_bConflict; }
  /// The open connection string with its password left out; empty when
  /// closed.
  std::string const& Url() const { return m_strShownUrl; }
  /// The schema version of the open store (kSchemaVersion once opened).
  int SchemaVersion() const { return m_nSchemaVersion; }
  /// The connection, for a host's own tables; null when closed. The device's
  /// transactions and statements stay the device's.
  pg_conn* Handle() const { return m_pConn; }

private:
  class Pipeline;
  class SwapSpill;

  bool Connect(std::string const& connection);
  void Disconnect();
  bool Healthy();
  bool Exec(char const* sql);
  bool Fail(std::string text, bool conflict = false);
  bool LostOrFail(std::string const& what);
  bool NeedOpen();
  bool NeedTransaction();
  bool TransactionRev();
  bool Flush();
  void EndTransaction(bool committed);
  bool CheckedTable(std::string const& table, std::vector<std::string> const& columns,
                    std::string& quotedTable, std::vector<std::string>& quotedColumns,
                    std::vector<std::string>& types);
  bool Send(char const* statement, detail::CPgParams const& params, long long id, int kind);
  bool IsEntityTable(std::string const& table) const;
  bool ReadRow(pg_result const* page, int i, bool withData, RowSink const& sink);
  bool ReadOne(char const* statement, long long id, std::string& bytes, pg_conn* conn = nullptr);

  pg_conn* m_pConn = nullptr;
  // The store a "save as" left, until the tree has been saved whole.
  pg_conn* m_pOrigin = nullptr;
  std::unique_ptr<Pipeline> m_pipeline;
  std::unique_ptr<SwapSpill> m_spill;
  std::string m_strUrl;
  std::string m_strShownUrl;
  int m_nSchemaVersion = 0;
  int m_nConnectTimeout = 10;
  bool m_bInTransaction = false;
  bool m_bConflict = false;
  // The revision this transaction writes (its transaction id); 0 until the
  // first write asks the server for it.
  long long m_nTxRev = 0;
  // The revision of every row this device loaded or saved, by entity id.
  std::unique_ptr<detail::CRevisionIndex> m_revs;
};

} // namespace zrn

#endif // ZRN_STORE_POSTGRESDEVICE_H
