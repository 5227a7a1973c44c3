/*
 * Runs the collection helpers over small rows and checks which rows come out and in what order.
 * Key functions are passed in, either lambdas or the ready-made ones for the entities, and the
 * results are compared by id.
 */
#include "internal/collection/collection.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Several rows can share a key, while ids are unique, so an id tells which row was taken.
struct Row {
    std::string id;
    std::string key;
};

// The parent may be null, unlike the plain strings of the other rows.
struct GroupRow {
    std::string id;
    std::optional<std::string> parent_id;
};

struct JadwalRow {
    std::string id;
    std::string event_id;
};

std::vector<std::string> Ids(const std::vector<Row>& rows) {
    return collection::Transform(rows, [](const Row& r) { return r.id; });
}

TEST(Collection, KeysGroupsAndIndexes) {
    const std::vector<Row> rows = {{"a", "x"}, {"b", "y"}, {"c", "x"}, {"d", "z"}, {"e", "y"}};
    collection::Collection c(rows);
    auto key = [](const Row& r) { return r.key; };

    EXPECT_EQ(c.GetString(key), (std::vector<std::string>{"x", "y", "x", "z", "y"}));
    // Unique keys keep the order of their first appearance.
    EXPECT_EQ(c.GetUniqueString(key), (std::vector<std::string>{"x", "y", "z"}));

    // Rows stay in input order within a group, so "x" holds a before c.
    auto groups = c.GroupKeyString(key);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(Ids(groups.at("x")), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Ids(groups.at("y")), (std::vector<std::string>{"b", "e"}));

    // An index keeps a single row per key and later rows replace earlier ones: a and c both have
    // "x", and c remains.
    auto index = c.WithKeyString(key);
    EXPECT_EQ(index.at("x").id, "c");  // the last one with the key
    EXPECT_EQ(index.at("y").id, "e");
    EXPECT_EQ(c.Size(), 5u);
    EXPECT_EQ(rows.size(), 5u);
}

TEST(Collection, FiltersAndEmptyInputs) {
    const std::vector<Row> rows = {{"a", "x"}, {"b", "y"}};
    collection::Collection c(rows);
    EXPECT_TRUE(c.Filter([](const Row&) { return false; }).empty());
    EXPECT_EQ(Ids(c.Filter([](const Row& r) { return r.key == "y"; })),
              std::vector<std::string>{"b"});

    const std::vector<Row> none;
    collection::Collection e(none);
    EXPECT_EQ(e.Size(), 0u);
    // The key function is made for another entity but works here, as Row has an id as well.
    EXPECT_TRUE(e.GetString(collection::soal::GetId).empty());
    EXPECT_TRUE(e.GroupKeyString(collection::soal::GetId).empty());
    EXPECT_TRUE(Ids(none).empty());
}

TEST(Collection, EntityKeysOnNullableAndEventColumns) {
    const std::vector<GroupRow> groups = {
        {"g1", std::nullopt}, {"g2", "g1"}, {"g3", std::nullopt}, {"g4", "g1"}};
    auto by_parent = collection::Collection(groups).GroupKeyString(collection::group::GetParentId);
    ASSERT_EQ(by_parent.size(), 2u);
    // Rows with a null parent, g1 and g3, share the group under the empty key, so the top level is
    // found with "".
    EXPECT_EQ(by_parent.at("").size(), 2u);
    EXPECT_EQ(by_parent.at("g1").back().id, "g4");

    const std::vector<JadwalRow> jadwals = {{"j1", ""}, {"j2", "ev"}, {"j3", ""}, {"j4", "ev2"}};
    // As a filter this keeps the rows whose event_id is not empty: j2 and j4 stay, j1 and j3 go.
    auto with_event = collection::Collection(jadwals).Filter(collection::jadwal::EventIdEmpty);
    ASSERT_EQ(with_event.size(), 2u);
    EXPECT_EQ(with_event[0].id, "j2");
    EXPECT_EQ(with_event[1].id, "j4");
}

}  // namespace
