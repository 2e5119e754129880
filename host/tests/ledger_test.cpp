// The depot's ledger without a server: the URL shown without its password, the local
// marks of what the ledger confirmed, and the run's store with a ledger that comes and
// goes (nothing lost, nothing sent twice).
#include "host/core/ledger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/testing/system_for_tests.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(LedgerUrlTest, PasswordsAreMasked) {
  const std::pair<const char*, const char*> rows[] = {
      {"postgresql://depot:pw@db.example/velmora", "postgresql://depot:****@db.example/velmora"},
      {"postgresql://depot@db.example/velmora", "postgresql://depot@db.example/velmora"},
      {"postgresql://db.example:5433/velmora", "postgresql://db.example:5433/velmora"},
      {"postgres://a:b%40c@h/d", "postgres://a:****@h/d"},
      {"postgresql://a:p@ss@h/d", "postgresql://a:****@h/d"},
      {"postgresql:///d?host=/run/pg&password=x&user=u",
       "postgresql:///d?host=/run/pg&password=****&user=u"},
      {"postgresql://u@h/d?PassWord=x", "postgresql://u@h/d?PassWord=****"},
      {"host=h password=secret dbname=d", "host=h password=**** dbname=d"},
      {"postgresql://u@h/d?sslpassword=x", "postgresql://u@h/d?sslpassword=****"},
      {"", ""},
  };
  for (const auto& [url, shown] : rows) EXPECT_EQ(MaskedLedgerUrl(url), shown) << url;
  EXPECT_TRUE(IsLedgerUrl("postgresql://h/d"));
  EXPECT_TRUE(IsLedgerUrl("POSTGRES://h/d"));
  EXPECT_FALSE(IsLedgerUrl("host=h dbname=d"));
  EXPECT_FALSE(IsLedgerUrl("sqlite:///x"));
}

// A server that commits or is gone, as the test says.
class FakeLedger final : public Ledger {
 public:
  struct Shared {
    bool up = true;
    std::map<std::pair<std::string, std::int64_t>, ServiceRecord> rows;
    int sends = 0;
  };
  explicit FakeLedger(Shared& shared) : s_(shared) {}
  bool Send(const std::string& source, const ServiceRecord& record, std::string& error) override {
    if (!s_.up) {
      error = "server closed the connection unexpectedly";
      return false;
    }
    ++s_.sends;
    auto& row = s_.rows[{source, record.id}];
    if (row.ended.empty()) row = record;
    return true;
  }
  bool List(const RecordFilter&, std::vector<ServiceRecord>&, std::string&) override {
    return true;
  }

 private:
  Shared& s_;
};

class LedgerStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = platform_test::MakeTempDir("ledger_store_");
    platform::SetEnvironment("VELMORA_REGISTRY", (fs::path(dir_) / "registry.db").string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<RecordStore> Open(bool withLedger = true) {
    std::string error;
    auto store = OpenRunRecordStore(
        withLedger ? std::make_unique<FakeLedger>(server_) : nullptr, "postgresql://u:****@h/d",
        [this](const std::string& text) { said_.push_back(text); }, error);
    EXPECT_TRUE(store) << error;
    return store;
  }
  static ServiceRecord Finished(ServiceRecord r, const std::string& result) {
    r.result = result;
    r.exitStatus = result == "succeeded" ? 0 : 1;
    r.ended = UtcNow();
    return r;
  }
  std::vector<std::int64_t> UnsentIds() {
    std::vector<ServiceRecord> unsent;
    std::string error;
    EXPECT_TRUE(Open(false)->Unsent(unsent, error)) << error;
    std::vector<std::int64_t> ids;
    for (const auto& r : unsent) ids.push_back(r.id);
    return ids;
  }

  std::string dir_;
  FakeLedger::Shared server_;
  std::vector<std::string> said_;
};

TEST_F(LedgerStoreTest, MarksFollowWhatTheLedgerConfirmed) {
  auto store = Open(false);
  std::string error, source, again;
  ASSERT_TRUE(store->LedgerSource(source, error)) << error;
  EXPECT_EQ(source.size(), 32u);
  ASSERT_TRUE(Open(false)->LedgerSource(again, error));
  EXPECT_EQ(again, source);  // given once, kept

  ServiceRecord a = NewRecord("config", 1, "sim"), b = NewRecord("dump", 1, "sim");
  ASSERT_TRUE(store->Begin(a, error));
  ASSERT_TRUE(store->Begin(b, error));
  a = Finished(a, "succeeded");
  ASSERT_TRUE(store->Finish(a, error));
  EXPECT_EQ(UnsentIds(), (std::vector<std::int64_t>{a.id, b.id}));

  ServiceRecord bBegun = b;
  ASSERT_TRUE(store->MarkSent(a, error)) << error;
  ASSERT_TRUE(store->MarkSent(bBegun, error)) << error;
  EXPECT_TRUE(UnsentIds().empty());
  b = Finished(b, "failed");
  ASSERT_TRUE(store->Finish(b, error));
  EXPECT_EQ(UnsentIds(), std::vector<std::int64_t>{b.id});  // its end is news
  ServiceRecord aBegun = a;
  aBegun.ended.clear();
  ASSERT_TRUE(store->MarkSent(aBegun, error));  // a late begun copy takes nothing back
  EXPECT_EQ(UnsentIds(), std::vector<std::int64_t>{b.id});
}

TEST_F(LedgerStoreTest, ALostLedgerKeepsTheRecordAndTheNextRunSendsItOnce) {
  std::string error;
  {
    auto store = Open();
    ServiceRecord r = NewRecord("upgrade", 2, "/dev/ttyS0");
    ASSERT_TRUE(store->Begin(r, error));
    EXPECT_EQ(server_.rows.size(), 1u);
    server_.up = false;  // lost during the run
    r = Finished(r, "succeeded");
    ASSERT_TRUE(store->Finish(r, error)) << error;  // the local record does not depend on it
    ServiceRecord second = NewRecord("config", 2, "/dev/ttyS0");
    ASSERT_TRUE(store->Begin(second, error));
  }
  ASSERT_EQ(said_.size(), 1u);  // said once, not for every record
  EXPECT_NE(said_[0].find("was lost"), std::string::npos) << said_[0];
  EXPECT_NE(said_[0].find("kept in the local database"), std::string::npos) << said_[0];
  EXPECT_NE(said_[0].find("postgresql://u:****@h/d"), std::string::npos) << said_[0];
  EXPECT_EQ(server_.rows.begin()->second.result, "interrupted");
  EXPECT_EQ(UnsentIds(), (std::vector<std::int64_t>{1, 2}));

  server_.up = true;
  said_.clear();
  Open();
  ASSERT_EQ(said_.size(), 1u);
  EXPECT_NE(said_[0].find("Sent 2 records kept"), std::string::npos) << said_[0];
  ASSERT_EQ(server_.rows.size(), 2u);
  EXPECT_EQ(server_.rows.begin()->second.result, "succeeded");
  EXPECT_TRUE(UnsentIds().empty());

  // The next run sends nothing again.
  const int sends = server_.sends;
  said_.clear();
  Open();
  EXPECT_EQ(server_.sends, sends);
  EXPECT_TRUE(said_.empty());
}

}  // namespace
}  // namespace velmora
