// What every build shares of the ledger: the URL shown without its password, and the
// run's record store that copies each record to the ledger and keeps what did not go.
#include "host/core/ledger.h"

#include <cctype>
#include <cstdlib>

namespace velmora {

namespace {

constexpr const char* kMask = "****";

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

class LedgeredStore final : public RecordStore {
 public:
  LedgeredStore(std::unique_ptr<RecordStore> local, std::unique_ptr<Ledger> ledger,
                std::string source, std::string shownUrl,
                std::function<void(const std::string&)> say)
      : local_(std::move(local)),
        ledger_(std::move(ledger)),
        source_(std::move(source)),
        shown_(std::move(shownUrl)),
        say_(std::move(say)) {}

  // Sends what earlier runs kept; a ledger lost on the way leaves the rest for later.
  void SendKept() {
    std::vector<ServiceRecord> kept;
    std::string error;
    if (!local_->Unsent(kept, error)) {
      Say("warning: " + error);
      return;
    }
    std::size_t sent = 0;
    for (const ServiceRecord& r : kept) {
      if (!Copy(r)) break;
      ++sent;
    }
    if (sent > 0) {
      Say("Sent " + std::to_string(sent) + (sent == 1 ? " record" : " records") +
          " kept in the local database to the ledger " + shown_ + ".");
    }
  }

  bool Begin(ServiceRecord& record, std::string& error) override {
    if (!local_->Begin(record, error)) return false;
    Copy(record);
    return true;
  }

  bool Finish(const ServiceRecord& record, std::string& error) override {
    if (!local_->Finish(record, error)) return false;
    Copy(record);
    return true;
  }

  bool List(const RecordFilter& filter, std::vector<ServiceRecord>& records,
            std::string& error) override {
    return local_->List(filter, records, error);
  }
  bool LedgerSource(std::string& source, std::string& error) override {
    return local_->LedgerSource(source, error);
  }
  bool Unsent(std::vector<ServiceRecord>& records, std::string& error) override {
    return local_->Unsent(records, error);
  }
  bool MarkSent(const ServiceRecord& record, std::string& error) override {
    return local_->MarkSent(record, error);
  }

 private:
  // The mark follows the server's commit, never precedes it: a record whose mark is
  // missing is sent again, and the server's row replaces itself, so nothing is doubled.
  bool Copy(const ServiceRecord& record) {
    std::string error;
    if (!ledger_->Send(source_, record, error)) {
      if (!lostSaid_) {
        Say("warning: the ledger " + shown_ + " was lost: " + error + ". The record " +
            std::to_string(record.id) +
            " is kept in the local database and goes to the ledger at the next run that "
            "reaches it.");
        lostSaid_ = true;
      }
      return false;
    }
    if (!local_->MarkSent(record, error)) {
      // Sent but not marked: sent once more later, which replaces the same row.
      Say("warning: " + error);
    }
    return true;
  }

  void Say(const std::string& text) {
    if (say_) say_(text);
  }

  std::unique_ptr<RecordStore> local_;
  std::unique_ptr<Ledger> ledger_;
  std::string source_;
  std::string shown_;
  std::function<void(const std::string&)> say_;
  bool lostSaid_ = false;
};

}  // namespace

bool IsLedgerUrl(const std::string& url) {
  return StartsWithNoCase(url, "postgresql://") || StartsWithNoCase(url, "postgres://");
}

std::string MaskedLedgerUrl(const std::string& url) {
  std::string out = url;
  // The user-info part: scheme://user:password@host...
  if (const std::size_t scheme = out.find("://"); scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    std::size_t end = out.find_first_of("/?", start);
    if (end == std::string::npos) end = out.size();
    const std::size_t at = out.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= start) {
      const std::size_t colon = out.find(':', start);
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, kMask);
    }
  }
  // password=... (sslpassword=... too) as a URL parameter or in key=value form, in any
  // letter case.
  std::string lower = out;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t pos = lower.find("password="); pos != std::string::npos;
       pos = lower.find("password=", pos + 1)) {
    const std::size_t value = pos + 9;
    std::size_t end = out.find_first_of("& ", value);
    if (end == std::string::npos) end = out.size();
    out.replace(value, end - value, kMask);
    lower.replace(value, end - value, kMask);
  }
  return out;
}

std::optional<std::string> LedgerUrlInUse(const std::optional<std::string>& option) {
  if (option) return option;
  const char* env = std::getenv(kLedgerVariable);
  if (env && *env) return std::string(env);
  return std::nullopt;
}

std::unique_ptr<RecordStore> OpenRunRecordStore(std::unique_ptr<Ledger> ledger,
                                                const std::string& maskedUrl,
                                                std::function<void(const std::string&)> say,
                                                std::string& error) {
  std::unique_ptr<RecordStore> local = OpenRecordStore(error);
  if (!local || !ledger) return local;
  std::string source;
  if (!local->LedgerSource(source, error)) return nullptr;
  auto store = std::make_unique<LedgeredStore>(std::move(local), std::move(ledger), source,
                                               maskedUrl, std::move(say));
  store->SendKept();
  return store;
}

}  // namespace velmora
