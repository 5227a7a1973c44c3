// The trash file: one whole line per call however the calls race, owner-only,
// named after the local date.

#include "internal/repository/trash_repository.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/describe/class.hpp>
#include <boost/json.hpp>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "internal/base/ctx.hpp"
#include "internal/util/field_json.hpp"

namespace {

namespace fs = std::filesystem;

// Fixture giving a test its own storage folder and a trash repository set up on it. cfg_ is
// declared before repo_, so the configuration whose address NewTrash receives is destroyed after
// the repository.
class TrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes running side by side out of one
        // another's folder. What an earlier run left under the same name is removed before the
        // folder is made.
        root_ = fs::path(::testing::TempDir()) /
                ("trash-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        cfg_.Storage.Path = root_.string();
        repo_ = repository::NewTrash(&cfg_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path TodayFile() const {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char day[16];
        std::strftime(day, sizeof(day), "%Y-%m-%d", &tm);
        return root_ / "violation" / (std::string("trash-") + day + ".txt");
    }

    // A file that cannot be opened gives an empty list, so the callers' ASSERT on the line count
    // stops the test before lines[0] is touched.
    std::vector<std::string> Lines() const {
        std::ifstream in(TodayFile());
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) {
            out.push_back(l);
        }
        return out;
    }

    fs::path root_;
    config::Config cfg_;
    std::unique_ptr<domain::TrashRepository> repo_;
};

// The two JSON values of a line, parsed one after the other.
std::pair<boost::json::value, boost::json::value> Split(const std::string& line) {
    // A plain parse would reject the text after the first value. The stream parser's write_some
    // stops once that value is complete and returns the characters used, which is where the second
    // value starts.
    boost::json::stream_parser p;
    boost::system::error_code ec;
    std::size_t used = p.write_some(line.data(), line.size(), ec);
    EXPECT_FALSE(ec) << line;
    auto meta = p.release();
    auto rest = boost::json::parse(line.substr(used), ec);
    EXPECT_FALSE(ec) << line;
    return {meta, rest};
}

TEST_F(TrashTest, FolderFileModeAndLineForm) {
    // The record is handed over as ready JSON text with its escapes. Split decodes them again
    // below, so the check there is for a plain <p>.
    auto st = repo_->Store(base::Ctx::Background(), "UPDATE_QUESTION", "01HQ0000000000000000000000",
                           R"({"Pertanyaan":"\u003cp\u003e"})");
    ASSERT_TRUE(st.has_value()) << st.error().What();
    ASSERT_TRUE(fs::exists(TodayFile()));
    struct stat sb {};
    ASSERT_EQ(::stat(TodayFile().c_str(), &sb), 0);
    // The mask drops the file type bits and keeps the permission bits: 0600 is read and write for
    // the owner, nothing for group and others.
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    ASSERT_TRUE(repo_
                    ->Store(base::Ctx::Background(), "UPDATE_QUESTION",
                            "01HQ0000000000000000000000", "null")
                    .has_value());

    auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    auto [meta, record] = Split(lines[0]);
    const auto& m = meta.as_object();
    ASSERT_EQ(m.size(), 3u);
    // Boost.JSON objects keep insertion order while nothing is erased, so begin() is the key
    // written first in the line.
    EXPECT_EQ(m.begin()->key(), "Time");
    EXPECT_EQ(m.at("Id"), "UPDATE_QUESTION");
    EXPECT_EQ(m.at("Cor"), "01HQ0000000000000000000000");
    std::string time(m.at("Time").as_string());
    // regex_match must cover the whole string, so fractions of a second would fail.
    // 2024-03-05T07:00:00+07:00 and the same time ending in Z both pass.
    EXPECT_TRUE(
        std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
        << time;
    EXPECT_EQ(record.at("Pertanyaan"), "<p>");
    EXPECT_EQ(Split(lines[1]).second, nullptr);
}

// 64 threads store 20 records each through one shared repository, so 1280 lines must come out,
// each parsing as two whole JSON values.
TEST_F(TrashTest, ConcurrentWritersLeaveWholeLines) {
    constexpr int kWriters = 64;
    constexpr int kEach = 20;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        // The writer number is captured by value because the loop variable changes while the
        // threads run. Texts run from 8000 characters for writer 0 to 14111 for writer 63.
        threads.emplace_back([&, w] {
            // Long records make a torn or mixed line likely if writes were split.
            std::string record = "{\"Writer\":" + std::to_string(w) + ",\"Text\":\"" +
                                 std::string(8000 + w * 97, 'a' + w % 26) + "\"}";
            for (int i = 0; i < kEach; ++i) {
                auto st = repo_->Store(base::Ctx::Background(), "DELETE_QUESTION",
                                       "01HQ" + std::to_string(w), record);
                EXPECT_TRUE(st.has_value());
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    auto lines = Lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kEach));
    std::map<int, int> per_writer;
    for (const auto& l : lines) {
        auto [meta, record] = Split(l);
        int w = static_cast<int>(record.at("Writer").as_int64());
        // The number appears in both halves of the line, so a head joined to another writer's
        // record shows up here, and a shortened text fails the length check below.
        EXPECT_EQ(std::string(meta.at("Cor").as_string()), "01HQ" + std::to_string(w));
        EXPECT_EQ(record.at("Text").as_string().size(), 8000u + w * 97);
        ++per_writer[w];
    }
    EXPECT_EQ(per_writer.size(), static_cast<std::size_t>(kWriters));
}

TEST_F(TrashTest, UnwritableFolderIsReturned) {
    fs::remove_all(root_);
    // With a regular file in the folder's place, nothing can be created beneath it, whatever
    // rights the test process has. Taking away permissions would not stop a process running as
    // root.
    std::ofstream(root_.string()) << "a file, not a folder";
    auto st = repo_->Store(base::Ctx::Background(), "X", "Y", "null");
    EXPECT_FALSE(st.has_value());
    fs::remove(root_);
}

struct Option {
    std::string Id;
    std::optional<std::string> TextJawaban, LabelMark;
    bool Correct = false;
    base::NullTime CreatedAt;
};
// Boost.Describe makes the listed members visible to generic code. The expected text below has the
// fields under these names and in this order.
BOOST_DESCRIBE_STRUCT(Option, (), (Id, TextJawaban, LabelMark, Correct, CreatedAt))

struct Question {
    std::string Id, Pertanyaan;
    int TipeSoal = 0;
    std::vector<Option> Options;
};
BOOST_DESCRIBE_STRUCT(Question, (), (Id, Pertanyaan, TipeSoal, Options))

TEST(TrashRecord, FieldNamesNullablesAndEmptyLists) {
    Option o{"o-1", "<b>A & B</b>", std::nullopt, true, std::nullopt};
    EXPECT_EQ(util::json::FieldJson(o),
              R"({"Id":"o-1","TextJawaban":{"String":"\u003cb\u003eA \u0026 B\u003c/b\u003e",)"
              R"("Valid":true},"LabelMark":{"String":"","Valid":false},"Correct":true,)"
              R"("CreatedAt":{"Time":"0001-01-01T00:00:00Z","Valid":false}})");
    // An empty list is written as null, not as [], both on its own and as the Options field below.
    EXPECT_EQ(util::json::FieldJson(std::vector<Option>{}), "null");
    Question q{"s-1", "<p>", 2, {}};
    EXPECT_EQ(util::json::FieldJson(q),
              R"({"Id":"s-1","Pertanyaan":"\u003cp\u003e","TipeSoal":2,"Options":null})");
    q.Options = {o};
    EXPECT_NE(util::json::FieldJson(q).find(R"("Options":[{"Id":"o-1",)"), std::string::npos);
}

}  // namespace
