/*
 * Checks on a scratch PostgreSQL database how component::Where builds a filter and how
 * component::ReadPage reports a page of the filtered rows. The fixture fills page_items with seven
 * rows before each test. One test runs the filter's text and values in a query of its own; the
 * other hands a filter to ReadPage and compares the page numbers as well as the rows.
 */
#include <gtest/gtest.h>

#include "internal/component/database.hpp"
#include "internal/component/page.hpp"
#include "tests/support/pg.hpp"

namespace {

struct Item {
    std::string id;
    std::string kind;
    int rank = 0;
};
BOOST_DESCRIBE_STRUCT(Item, (), (id, kind, rank))

const component::Table<Item> kItems("page_items");

class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        auto pool = component::GetDatabaseConnection(db_.Part());
        // A fatal failure here leaves SetUp before *pool is read, and GoogleTest then skips the
        // test body.
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        pool_ = *pool;
        // i01..i07: kinds a, b, a, b, a, b, a; ranks 1..7.
        db_.Exec(
            "CREATE TABLE page_items (id text PRIMARY KEY, kind text, rank integer);"
            "INSERT INTO page_items SELECT 'i0' || n, CASE WHEN n % 2 = 1 THEN 'a' ELSE 'b' "
            "END, n FROM generate_series(1, 7) n");
    }

    std::vector<std::string> Ids(const component::Where& where) {
        // SQL promises no order without ORDER BY, and the callers compare the ids as a sequence.
        const std::string sql = kItems.Select("") + where.Text() + " ORDER BY id";
        std::vector<std::string> out;
        auto st = component::Run(*pool_, ctx_, [&](component::Db& w) -> domain::Status {
            for (const auto& it : kItems.All(component::Query(w, sql, where.Values()))) {
                out.push_back(it.id);
            }
            return domain::Ok();
        });
        // A fatal assertion can't be used in a function that returns a value, so a failed query is
        // recorded and the ids gathered so far go back.
        EXPECT_TRUE(st.has_value()) << st.error().message;
        return out;
    }

    // Declared before pool_ so that it is destroyed after the fixture has dropped its hold on the
    // pool.
    testsupport::ScratchDb db_;
    std::shared_ptr<component::Pool> pool_;
    base::Ctx ctx_;
};

TEST_F(PageTest, WhereNumbersTheValuesOfTheConditionsItKeeps) {
    REQUIRE_PG(db_);
    struct Case {
        const char* name;
        std::string kind;
        std::vector<std::string> ids;
        std::vector<std::string> want;
    };
    // i07 has rank 7, outside 1 to 6, so no case returns it. With only the ids given they take $1
    // and the ranks $2 and $3; with the kind kept too, the ranks move to $3 and $4.
    const std::vector<Case> cases = {
        {"nothing given", "", {}, {"i01", "i02", "i03", "i04", "i05", "i06"}},
        {"first left out", "", {"i02", "i03", "i05"}, {"i02", "i03", "i05"}},
        {"all given", "a", {"i01", "i02", "i03", "i05"}, {"i01", "i03", "i05"}},
        {"empty list filters nothing", "b", {}, {"i02", "i04", "i06"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        component::Where where;
        where.AndGiven("kind = $?", c.kind);
        where.AndGiven("id = ANY($?::text[])", c.ids);
        // Two values in one condition, after any number kept before it.
        where.And("rank BETWEEN $? AND $?", 1, 6);
        EXPECT_EQ(Ids(where), c.want);
    }
    // A literal binds as its text.
    component::Where where;
    where.And("id = $?", "i04");
    EXPECT_EQ(Ids(where), (std::vector<std::string>{"i04"}));
    // Two placeholders with one value throw while the condition is being added, before any SQL
    // runs.
    EXPECT_THROW(component::Where().And("id = $? OR id = $?", "i04"), std::logic_error);
}

TEST_F(PageTest, PageNumbersAtTheEdges) {
    REQUIRE_PG(db_);
    struct Case {
        const char* name;
        std::string kind;
        dto::PaginationReq req;
        component::PageTo to;
        int per_page, current_page, last_page;
        // from is (page - 1) * size + 1 even beyond the last row: page 5 of size 3 gives 13.
        // to_value is the number of rows on the page under kRows, and from plus that number under
        // kPastLast, so page 3 with its single row gives 1 or 8.
        std::int64_t from, to_value, total;
        std::vector<std::string> ids;
    };
    const auto rows = component::PageTo::kRows;
    const auto past = component::PageTo::kPastLast;
    const std::vector<Case> cases = {
        {"full page", "", {1, 3}, rows, 3, 1, 3, 1, 3, 7, {"i01", "i02", "i03"}},
        {"last partial page", "", {3, 3}, rows, 3, 3, 3, 7, 1, 7, {"i07"}},
        {"last partial page past last", "", {3, 3}, past, 3, 3, 3, 7, 8, 7, {"i07"}},
        {"past the end", "", {5, 3}, rows, 3, 5, 3, 13, 0, 7, {}},
        {"past the end past last", "", {5, 3}, past, 3, 5, 3, 13, 13, 7, {}},
        {"filtered", "b", {2, 2}, rows, 2, 2, 2, 3, 1, 3, {"i06"}},
        {"empty result", "none", {1, 3}, rows, 3, 1, 0, 1, 0, 0, {}},
        {"below 1 reads as the default",
         "",
         {0, 0},
         rows,
         4,
         1,
         2,
         1,
         4,
         7,
         {"i01", "i02", "i03", "i04"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = component::Paged(kItems, "ORDER BY id", c.to);
        // Differs from the sizes requested above, so a per_page of 4 can only come from this
        // default.
        list.default_per_page = 4;
        component::Where where;
        where.AndGiven("kind = $?", c.kind);
        auto page = component::ReadPage(*pool_, ctx_, list, where, c.req);
        ASSERT_TRUE(page.has_value()) << page.error().message;
        EXPECT_EQ(page->per_page, c.per_page);
        EXPECT_EQ(page->current_page, c.current_page);
        EXPECT_EQ(page->last_page, c.last_page);
        EXPECT_EQ(page->from, c.from);
        EXPECT_EQ(page->to, c.to_value);
        EXPECT_EQ(page->total, c.total);
        std::vector<std::string> ids;
        for (const auto& it : page->data) {
            ids.push_back(it.id);
        }
        EXPECT_EQ(ids, c.ids);
    }
}

}  // namespace
