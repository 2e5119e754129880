// A depot's shared record: the service records of several stations kept on one
// PostgreSQL server (the ledger), so that the depot asks one place which KV70 got what.
// The local database stays the first home of every record; the ledger gets a copy, and a
// record the ledger did not confirm is kept marked as unsent and goes at the next run
// that reaches the server. A row of the ledger is known by the local database it comes
// from (its source, a random name given once) and the record's id there, so a record
// sent twice replaces itself and two stations' record 1 stay two rows.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/service_record.h"

namespace velmora {

// The environment variable that names the ledger when --ledger is not given.
inline constexpr const char* kLedgerVariable = "VELMORA_LEDGER";

// The URL to show: any password replaced by "****", in the user-info part
// (postgresql://user:****@host/db) and in a password parameter (?password=****).
std::string MaskedLedgerUrl(const std::string& url);

// Whether `url` is a ledger's URL this velmora can use: postgresql://... or postgres://...
bool IsLedgerUrl(const std::string& url);

// --ledger when given, else $VELMORA_LEDGER when set and not empty, else nothing.
std::optional<std::string> LedgerUrlInUse(const std::optional<std::string>& option);

class Ledger {
 public:
  virtual ~Ledger() = default;
  // Writes `record` of the local database `source`, replacing that record's row unless
  // the row already holds a finished run (a finished record never changes, so a late
  // copy of its begun state never overwrites it). True once the server committed.
  virtual bool Send(const std::string& source, const ServiceRecord& record, std::string& error) = 0;
  // The records of every station matching `filter`, oldest first.
  virtual bool List(const RecordFilter& filter, std::vector<ServiceRecord>& records,
                    std::string& error) = 0;
};

// Connects to the ledger at `url` and makes its table when missing (safe when several
// stations start at once). Null with `error` (the URL masked) when the server cannot be
// reached, refuses the user, or this build has no ledger (the Windows build).
std::unique_ptr<Ledger> ConnectLedger(const std::string& url, std::string& error);

// What a run writes its record through: the local store and, when `ledger` is given, a
// copy of every record begun or finished sent to it. Opening with a ledger first sends
// what earlier runs kept unsent. `say` gets the lines for the technician: records sent
// from earlier runs, a ledger lost during the run (the record kept locally). Null with
// `error` when the local store cannot be opened.
std::unique_ptr<RecordStore> OpenRunRecordStore(std::unique_ptr<Ledger> ledger,
                                                const std::string& maskedUrl,
                                                std::function<void(const std::string&)> say,
                                                std::string& error);

}  // namespace velmora
