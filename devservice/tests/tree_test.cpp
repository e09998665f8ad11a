// The topic tree: creation, moves, order, deletion, errors and per-user isolation.
#include <gtest/gtest.h>

#include "test_service.h"

using namespace kestrane::devservice;
using namespace kestrane::devservice::testing;

namespace {

// Gives each test its own service with one signed-in account, whose tree starts empty. The tests
// change the tree through the HTTP API and compare the outcome as text from shape().
class TreeTest : public ::testing::Test {
 protected:
  TestService ts;
  std::string token = ts.signIn("Ada", "ada@example.com");

  // Creates a topic, or a folder when asked, at the top level unless a parent is given. An error
  // reply is an object without an id, so the result is then 0 and the test goes on with the failed
  // status reported.
  int64_t create(const std::string& name, bool folder = false,
                 std::optional<int64_t> parent = std::nullopt) {
    Json request = {{"name", name}};
    if (folder) request["icon"] = "folder";
    if (parent) request["parent_id"] = *parent;
    auto res = ts.post("/api/topics", token, request.dump());
    EXPECT_EQ(res->status, 201) << res->body;
    return body(res).value("id", int64_t{0});
  }

  // The tree as nested names, e.g. "A[B[c],d]".
  std::string shape() {
    // A std::function, because the lambda calls itself and a variable declared auto cannot be used
    // inside its own initialiser.
    std::function<std::string(const Json&)> render = [&](const Json& list) {
      std::string out;
      for (const auto& node : list) {
        if (!out.empty()) out += ",";
        out += node["name"].get<std::string>();
        // Only nodes with a children member get brackets, which tells an empty folder, "Energy[]",
        // from a topic, "Chips".
        if (node.contains("children")) out += "[" + render(node["children"]) + "]";
      }
      return out;
    };
    // The parsed reply is a temporary that lives to the end of this statement, long enough for
    // render, which takes its list by reference.
    return render(body(ts.get("/api/tree", token))["roots"]);
  }
};

TEST_F(TreeTest, CreateMoveReorderDelete) {
  EXPECT_EQ(body(ts.get("/api/tree", token)), Json::parse(R"({"roots": []})"));
  int64_t news = create("News", true);
  int64_t markets = create("Markets", true, news);
  int64_t rates = create("Rates", false, markets);
  int64_t chips = create("Chips");
  int64_t energy = create("Energy", true);
  // New items go to the end of their parent, so the top level shows the order of creation.
  EXPECT_EQ(shape(), "News[Markets[Rates]],Chips,Energy[]");

  auto created = body(ts.post("/api/topics", token, R"({"name": "Wind", "icon": "topic"})"));
  EXPECT_TRUE(created["id"].is_number_integer());
  EXPECT_EQ(created["name"], "Wind");
  int64_t wind = created["id"];

  // A topic's breadcrumbs: its folders outermost first, then its own name.
  EXPECT_EQ(body(ts.get("/api/topics/" + std::to_string(rates), token))["breadcrumbs"],
            Json::parse(R"(["News", "Markets", "Rates"])"));

  // PATCH moves to the end of the new parent; null moves to the top level.
  EXPECT_EQ(
      ts.patch("/api/topics/" + std::to_string(chips), token, Json{{"parent_id", markets}}.dump())
          ->status,
      200);
  // Chips lands behind Rates, and the items left at the top level keep their order. Wind, created
  // after Energy, is last there.
  EXPECT_EQ(shape(), "News[Markets[Rates,Chips]],Energy[],Wind");
  EXPECT_EQ(
      ts.patch("/api/topics/" + std::to_string(markets), token, R"({"parent_id": null})")->status,
      200);
  // Markets takes its two topics along and goes behind Wind instead of back to its old place
  // inside News.
  EXPECT_EQ(shape(), "News[],Energy[],Wind,Markets[Rates,Chips]");

  // Reorder: the listed items, in order, under the parent (top level without parent_id).
  EXPECT_EQ(ts.post("/api/topics/reorder", token,
                    Json{{"topic_ids", {markets, wind, energy, news}}}.dump())
                ->status,
            200);
  EXPECT_EQ(shape(), "Markets[Rates,Chips],Wind,Energy[],News[]");
  // Reordering can also move: Wind is still at the top level here, and being listed with Markets
  // as parent brings it in, ahead of the two topics already there.
  EXPECT_EQ(ts.post("/api/topics/reorder", token,
                    Json{{"topic_ids", {wind, chips, rates}}, {"parent_id", markets}}.dump())
                ->status,
            200);
  EXPECT_EQ(shape(), "Markets[Wind,Chips,Rates],Energy[],News[]");

  // DELETE removes the item and everything under it.
  EXPECT_EQ(ts.del("/api/topics/" + std::to_string(markets), token)->status, 200);
  EXPECT_EQ(shape(), "Energy[],News[]");
  // Rates was inside Markets and went with it; deleting Markets a second time finds nothing
  // either.
  EXPECT_EQ(ts.get("/api/topics/" + std::to_string(rates), token)->status, 404);
  EXPECT_EQ(ts.del("/api/topics/" + std::to_string(markets), token)->status, 404);
}

TEST_F(TreeTest, ReorderOfSomeChildrenKeepsTheOthersInTheirOrder) {
  int64_t a = create("A"), b = create("B"), c = create("C"), d = create("D");
  // Reverses the order of creation first, so that stored order and id order differ and the next
  // checks can tell them apart.
  ASSERT_EQ(ts.post("/api/topics/reorder", token, Json{{"topic_ids", {d, c, b, a}}}.dump())->status,
            200);
  EXPECT_EQ(shape(), "D,C,B,A");
  // Only B is listed: it comes first, the others follow in their stored order, not by id.
  ASSERT_EQ(ts.post("/api/topics/reorder", token, Json{{"topic_ids", {b}}}.dump())->status, 200);
  // Taking the rest by id would give "B,A,C,D" instead.
  EXPECT_EQ(shape(), "B,D,C,A");
  ASSERT_EQ(ts.post("/api/topics/reorder", token, Json{{"topic_ids", {a, c}}}.dump())->status, 200);
  // From the stored "B,D,C,A", the listed A and C move to the front and B and D close up behind
  // them.
  EXPECT_EQ(shape(), "A,C,B,D");
}

TEST_F(TreeTest, RefusalsChangeNothing) {
  int64_t folder = create("Folder", true);
  int64_t inner = create("Inner", true, folder);
  int64_t topic = create("Topic", false, folder);
  // Taken once the setup is complete, "Folder[Inner[],Topic]", and compared again after the last
  // case, so a refused request that still wrote part of its change to the tree would show.
  const std::string before = shape();
  // The ids as text, to be spliced into the JSON bodies and paths of the table.
  const std::string f = std::to_string(folder), t = std::to_string(topic);
  struct Case {
    std::string method, path, body;
    int status;
  };
  // The statuses follow one scheme: 400 for a body that is not JSON, 422 for a wrong shape or a
  // forbidden place, 404 for an unknown id or path, and 409 for a name already taken in the same
  // folder. Forbidden places are a topic used as parent, and a folder put into itself or into
  // Inner below it, which would close a loop. A path id that is not a number counts as unknown,
  // and the parent of a reorder is checked even when the list is empty.
  const std::vector<Case> cases = {
      {"POST", "/api/topics", "{oops", 400},
      {"POST", "/api/topics", "[1, 2]", 422},
      {"POST", "/api/topics", R"({"icon": "folder"})", 422},
      {"POST", "/api/topics", R"({"name": 5})", 422},
      {"POST", "/api/topics", R"({"name": "   "})", 422},
      {"POST", "/api/topics", R"({"name": "x", "parent_id": "1"})", 422},
      {"POST", "/api/topics", R"({"name": "x", "parent_id": )" + t + "}", 422},
      {"POST", "/api/topics", R"({"name": "x", "parent_id": 99999})", 404},
      {"POST", "/api/topics", R"({"name": "Folder", "icon": "folder"})", 409},
      {"POST", "/api/topics", R"({"name": "Topic", "parent_id": )" + f + "}", 409},
      {"PATCH", "/api/topics/" + f, R"({"parent_id": )" + f + "}", 422},
      {"PATCH", "/api/topics/" + f, R"({"parent_id": )" + std::to_string(inner) + "}", 422},
      {"PATCH", "/api/topics/" + f, R"({"parent_id": )" + t + "}", 422},
      {"PATCH", "/api/topics/" + f, R"({"parent_id": 1.5})", 422},
      {"PATCH", "/api/topics/" + f, "nope", 400},
      {"PATCH", "/api/topics/99999", R"({"parent_id": null})", 404},
      {"PATCH", "/api/topics/abc", R"({"parent_id": null})", 404},
      {"POST", "/api/topics/reorder", R"({"topic_ids": "1"})", 422},
      {"POST", "/api/topics/reorder", R"({"topic_ids": [)" + f + "," + f + "]}", 422},
      {"POST", "/api/topics/reorder", R"({"topic_ids": [99999]})", 404},
      {"POST", "/api/topics/reorder",
       R"({"topic_ids": [)" + f + R"(], "parent_id": )" + std::to_string(inner) + "}", 422},
      {"POST", "/api/topics/reorder", R"({"topic_ids": [], "parent_id": )" + t + "}", 422},
      {"DELETE", "/api/topics/99999", "", 404},
      {"GET", "/api/no-such-endpoint", "", 404},
  };
  for (const auto& test : cases) {
    // DELETE is the fall-through, so a row with a mistyped method would be sent as a DELETE.
    httplib::Result res = test.method == "POST"    ? ts.post(test.path, token, test.body)
                          : test.method == "PATCH" ? ts.patch(test.path, token, test.body)
                          : test.method == "GET"   ? ts.get(test.path, token)
                                                   : ts.del(test.path, token);
    // Stops here when no answer came, since the lines below dereference the result.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, test.status) << test.method << " " << test.path << " " << test.body;
    // Each refusal has the same form, a JSON object with a text in detail, including the one for
    // an unknown endpoint.
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json") << test.path;
    Json detail = body(res);
    EXPECT_TRUE(detail.contains("detail") && detail["detail"].is_string()) << res->body;
  }
  EXPECT_EQ(shape(), before);
  // Same name in another folder is fine.
  create("Topic");
}

// The API refuses a move that closes a loop, so this test writes one straight into the database
// and then checks that requests which meet it still end.
TEST_F(TreeTest, AStoredCycleIsAnsweredNotWalkedForEver) {
  int64_t a = create("A", true);
  int64_t b = create("B", true, a);
  int64_t topic = create("t", false, b);
  changeDatabase(ts.service(), [&](Scope& db) {
    // Binds b as the new parent and a as the row: A goes under B, which is already under A, so
    // climbing from t runs B, A, B, A without reaching a top level.
    db.prepare("UPDATE topics SET parent_id = ? WHERE id = ?").bindAll(b, a).run();
    // changeDatabase keeps the callback's result in a variable before it commits, so the callback
    // has to return something; the value itself is not used.
    return 0;
  });
  auto page = ts.get("/api/topics/" + std::to_string(topic), token);
  // An endless walk would give no answer before the client's timeout, which shows here as an empty
  // result.
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 500);
  EXPECT_EQ(body(page)["detail"], "Internal server error");
  Json move = {{"parent_id", a}};
  // The new folder is sound in itself; its target A lies on the loop, and that is enough for the
  // move to be answered with 500.
  auto moved = ts.patch("/api/topics/" + std::to_string(create("u", true)), token, move.dump());
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 500);
  // The rest of the account still answers.
  EXPECT_EQ(ts.get("/api/tree", token)->status, 200);
}

TEST_F(TreeTest, NamesSurviveTheTreeText) {
  // Holds characters that need escaping in JSON, multi-byte ones, a closing script tag and a
  // no-break space, and must come back unchanged.
  const std::string name = "Quote \" back \\ é 😀 </script> \u00a0inner";
  create(name, true);
  Json tree = body(ts.get("/api/tree", token));
  ASSERT_EQ(tree["roots"].size(), 1u);
  EXPECT_EQ(tree["roots"][0]["name"], name);
  // An empty folder has an empty children array, not a missing member, which shape() relies on for
  // its brackets.
  EXPECT_EQ(tree["roots"][0]["children"], Json::array());
}

// Another user's topic is answered with 404, just like an id that does not exist, so the reply
// does not reveal that the id is in use.
TEST_F(TreeTest, UsersSeeOnlyTheirOwnTopics) {
  int64_t mine = create("Mine", true);
  int64_t topic = create("Private", false, mine);
  std::string other = ts.signIn("Eve", "eve@example.com");
  const std::string id = std::to_string(topic);

  EXPECT_EQ(body(ts.get("/api/tree", other))["roots"], Json::array());
  EXPECT_EQ(ts.get("/api/topics/" + id, other)->status, 404);
  EXPECT_EQ(ts.patch("/api/topics/" + id, other, R"({"parent_id": null})")->status, 404);
  EXPECT_EQ(ts.del("/api/topics/" + id, other)->status, 404);
  EXPECT_EQ(ts.post("/api/topics/reorder", other, Json{{"topic_ids", {topic}}}.dump())->status,
            404);
  // The foreign folder is refused as a parent in the same way, so nobody can add to a tree that is
  // not theirs.
  EXPECT_EQ(ts.post("/api/topics", other, Json{{"name", "x"}, {"parent_id", mine}}.dump())->status,
            404);
  EXPECT_EQ(ts.get("/api/topics/" + id + "/conversations", other)->status, 404);
  EXPECT_EQ(ts.post("/api/topics/" + id + "/chat", other, R"({"message": "hi"})")->status, 404);
  EXPECT_EQ(ts.del("/api/topics/" + id + "/conversations", other)->status, 404);
  EXPECT_EQ(ts.get("/api/topics/" + id + "/search-progress", other)->status, 404);
  EXPECT_EQ(ts.get("/api/topics/" + id + "/updates", other)->status, 404);
  // Checked earlier, the empty calendar would prove nothing, because the run for Ada's topic might
  // not have produced its events yet.
  ts.service().agent().waitIdle();
  EXPECT_EQ(body(ts.get("/api/calendar/events", other)), Json::array());
  // shape() reads with Ada's token and shows that the refused move and deletion left her tree as
  // it was.
  EXPECT_EQ(shape(), "Mine[Private]");

  // Without a token: 401 everywhere.
  for (const char* path : {"/api/tree", "/api/calendar/events", "/api/topics/1"})
    EXPECT_EQ(ts.get(path, "")->status, 401) << path;
  EXPECT_EQ(ts.post("/api/topics", "", R"({"name": "x"})")->status, 401);
}

}  // namespace
