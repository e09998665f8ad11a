/*
 * Drives the command performer against recorded effects instead of a desktop. A typed command goes
 * in with a reply callback, the effects log what they were asked, and the replies are collected as
 * text. Dialog answers and timer tasks are stored rather than run, so a test decides when a dialog
 * closes or a delay ends, and can look at the state in between. The tests cover single replies,
 * the limits on notifications, and the rule of one open dialog of a kind at a time.
 */
#include "command_performer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using nlohmann::json;

// Effects that record what they were asked and keep the dialogs' answers for the test to give.
class FakeEffects : public CommandEffects {
 public:
  void emit(const std::string& event, const json& payload) override {
    log.push_back("emit " + event + " " + payload.dump());
  }
  std::expected<void, std::string> openExternally(const std::string& target) override {
    log.push_back("open " + target);
    // The request is logged before it is refused, so a test sees both the attempt and its error.
    return failure ? std::expected<void, std::string>(std::unexpected(*failure))
                   : std::expected<void, std::string>();
  }
  std::expected<void, std::string> openWithApplication(const std::string& url,
                                                       const std::string& app) override {
    log.push_back("open " + url + " with " + app);
    return {};
  }
  void revealItem(const std::string& path) override { log.push_back("reveal " + path); }
  std::optional<std::string> currentDeepLink() const override { return link; }
  void askSavePath(const std::string& title, const std::string& fileName,
                   SaveAnswer answer) override {
    log.push_back(title + " " + fileName);
    // Held back, not called: for the performer the dialog stays open until the test calls the
    // answer.
    saveAnswers.push_back(std::move(answer));
  }
  std::expected<void, std::string> writeTextFile(const std::string& path,
                                                 const std::string& text) override {
    log.push_back("write " + path + ": " + text);
    return failure ? std::expected<void, std::string>(std::unexpected(*failure))
                   : std::expected<void, std::string>();
  }
  std::expected<void, std::string> showNotification(const TopicNotification& note) override {
    log.push_back("notify " + note.opens);
    return failure ? std::expected<void, std::string>(std::unexpected(*failure))
                   : std::expected<void, std::string>();
  }
  void showAlert(const std::string& title, const std::string& text,
                 std::function<void(bool)> answer) override {
    log.push_back("alert " + title + ": " + text);
    alertAnswers.push_back(std::move(answer));
  }
  void setZoom(double level) override { log.push_back("zoom " + std::to_string(level)); }
  void setWindowTheme(bool dark) override { log.push_back(dark ? "dark frame" : "light frame"); }
  void runLater(std::chrono::milliseconds delay, std::function<void()> task) override {
    log.push_back("timer " + std::to_string(delay.count()) + " ms");
    // Time never passes by itself here; a test runs the stored task by hand. Tasks stay in the
    // list after they ran, so its size counts the timers ever started.
    timers.push_back(std::move(task));
  }

  std::vector<std::string> log;
  // When set, opening a target, writing a file and showing a notification fail with this text.
  // Opening with a named application does not look at it.
  std::optional<std::string> failure;
  std::optional<std::string> link;
  std::vector<SaveAnswer> saveAnswers;
  std::vector<std::function<void(bool)>> alertAnswers;
  std::vector<std::function<void()>> timers;
};

// "value" or "error: text", in the order the replies came.
struct Replies {
  std::vector<std::string> got;
  // The callback keeps a pointer to this object, which must therefore outlive any reply still to
  // come.
  CommandReply reply() {
    return [this](CommandResult result) {
      // Values are written as JSON, so a string reply keeps its quotes and an empty one reads
      // null.
      got.push_back(result ? result->dump() : "error: " + result.error());
    };
  }
};

TEST(CommandPerformer, PerformsEachCommandAndRepliesOnce) {
  struct Case {
    BridgeCommand command;
    std::optional<std::string> failure;
    std::optional<std::string> link;
    std::string effect;  // empty: none
    std::string reply;
  };
  const std::vector<Case> cases = {
      {ReplyWith{json{{"a", 1}}}, {}, {}, "", R"({"a":1})"},
      {EmitEvent{"e://x", json{1}}, {}, {}, "emit e://x [1]", "null"},
      {OpenExternally{"https://a.example/"}, {}, {}, "open https://a.example/", "null"},
      {OpenExternally{"https://a.example/"},
       "no handler",
       {},
       "open https://a.example/",
       "error: no handler"},
      {OpenWithApplication{"https://a.example/", "firefox"},
       {},
       {},
       "open https://a.example/ with firefox",
       "null"},
      {RevealItem{"/tmp/x"}, {}, {}, "reveal /tmp/x", "null"},
      {GetCurrentDeepLink{}, {}, {}, "", "null"},
      {GetCurrentDeepLink{},
       {},
       "kestrane://auth/callback?code=1",
       "",
       R"("kestrane://auth/callback?code=1")"},
      {ShowNotification{{"7", "New in Rates", "b"}}, {}, {}, "notify 7", "null"},
      {ShowNotification{{"7", "New in Rates", "b"}}, "refused", {}, "notify 7", "error: refused"},
  };
  for (const auto& c : cases) {
    // Fresh effects and a fresh performer for each case. With a shared performer the second
    // notification for topic 7 would be folded into a summary, and its refusal would never be
    // seen.
    FakeEffects effects;
    effects.failure = c.failure;
    effects.link = c.link;
    CommandPerformer performer(effects);
    Replies replies;
    performer.perform(c.command, replies.reply());
    // Comparing the whole list also catches a second reply or a missing one.
    EXPECT_EQ(replies.got, std::vector<std::string>{c.reply}) << c.effect;
    EXPECT_EQ(effects.log,
              c.effect.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.effect});
  }
}

TEST(CommandPerformer, AnswersARevealBeforeTheFileSystemIsAsked) {
  // Whatever the platform finds or starts, the page has its answer already.
  struct Effects : FakeEffects {
    Replies* replies = nullptr;
    void revealItem(const std::string& path) override {
      // The number of replies at the moment of the call shows the order: 1 means the page was
      // answered first.
      log.push_back("reveal " + path + " after " + std::to_string(replies->got.size()));
    }
  } effects;
  Replies replies;
  effects.replies = &replies;
  CommandPerformer performer(effects);
  performer.perform(RevealItem{"/tmp/x"}, replies.reply());
  EXPECT_EQ(replies.got, std::vector<std::string>{"null"});
  EXPECT_EQ(effects.log, std::vector<std::string>{"reveal /tmp/x after 1"});
}

TEST(CommandPerformer, NotificationsBeyondTheLimitsBecomeOneSummaryWhenItIsDue) {
  FakeEffects effects;
  auto now = CommandPerformer::Clock::time_point{} + std::chrono::hours(1);
  // The clock reads the local variable by reference, so adding to now moves the performer's time.
  CommandPerformer performer(effects, [&now] { return now; });
  Replies replies;
  auto notify = [&](const std::string& topic) {
    performer.perform(ShowNotification{{topic, "New in " + topic, "b"}}, replies.reply());
  };
  notify("1");
  notify("1");  // the same topic within the minute: folded, one timer for the summary
  now += std::chrono::seconds(30);
  // Topics 2 to 11, ten times over. Together with topic 1, five notifications are shown; topics 6
  // to 11 and the repeats are folded.
  for (int i = 0; i < 100; ++i) notify(std::to_string(2 + i % 10));
  // Folded notifications are answered with success too: 2 calls before the loop and 100 in it.
  EXPECT_EQ(replies.got, std::vector<std::string>(102, "null"));
  EXPECT_EQ(effects.log, (std::vector<std::string>{"notify 1", "timer 60000 ms", "notify 2",
                                                   "notify 3", "notify 4", "notify 5"}));
  // The 97 folded notifications share the timer that the first of them started.
  ASSERT_EQ(effects.timers.size(), 1u);

  // Now 60 seconds after the first notification, when the summary is due.
  now += std::chrono::seconds(30);
  effects.log.clear();
  effects.timers[0]();
  // The summary, with the latest folded topic; nothing is folded after it, so no new timer.
  EXPECT_EQ(effects.log, std::vector<std::string>{"notify 11"});
  // Still the one timer from before, as the list keeps those that ran.
  ASSERT_EQ(effects.timers.size(), 1u);
}

TEST(CommandPerformer, ATimerOutlivingThePerformerDoesNothing) {
  FakeEffects effects;
  {
    CommandPerformer performer(effects);
    Replies replies;
    // The second call repeats the topic and is folded, which starts the timer that is left behind
    // when the block ends.
    for (int i = 0; i < 2; ++i)
      performer.perform(ShowNotification{{"1", "New in 1", "b"}}, replies.reply());
  }
  ASSERT_EQ(effects.timers.size(), 1u);
  effects.log.clear();
  // The performer is destroyed by now, while the effects still hold its task. The task has to
  // notice this and must not reach into the performer.
  effects.timers[0]();
  EXPECT_TRUE(effects.log.empty());
}

TEST(CommandPerformer, SavesWhereTheDialogAnswersOneDialogAtATime) {
  FakeEffects effects;
  CommandPerformer performer(effects);
  Replies replies;
  performer.perform(SaveTextFile{"notes.md", "# Notes"}, replies.reply());
  // Refused at once with an error, without a second dialog, while the first request is still
  // waiting for its reply.
  performer.perform(SaveTextFile{"other.md", "x"}, replies.reply());
  EXPECT_EQ(replies.got,
            std::vector<std::string>{"error: save_file: a save dialog is already open"});
  ASSERT_EQ(effects.saveAnswers.size(), 1u);

  // The file is written only when the answer brings a path, and the reply is the path chosen, not
  // the name proposed.
  effects.saveAnswers[0](std::optional<std::string>("/home/u/Documents/notes.md"));
  EXPECT_EQ(replies.got.back(), R"("/home/u/Documents/notes.md")");
  EXPECT_EQ(effects.log, (std::vector<std::string>{"Save As notes.md",
                                                   "write /home/u/Documents/notes.md: # Notes"}));

  // Once answered, the next may open: cancelled, failed, or written where it cannot be.
  performer.perform(SaveTextFile{"a.md", "a"}, replies.reply());
  // An empty optional is a cancelled dialog: the reply is null, which is not an error.
  effects.saveAnswers.back()(std::optional<std::string>());
  EXPECT_EQ(replies.got.back(), "null");
  performer.perform(SaveTextFile{"b.md", "b"}, replies.reply());
  effects.saveAnswers.back()(std::unexpected(std::string("save_file: no dialog")));
  EXPECT_EQ(replies.got.back(), "error: save_file: no dialog");
  // Set for the write alone: the dialog still answers with a path, and the error of the write
  // becomes the reply.
  effects.failure = "save_file: cannot write /ro/c.md";
  performer.perform(SaveTextFile{"c.md", "c"}, replies.reply());
  effects.saveAnswers.back()(std::optional<std::string>("/ro/c.md"));
  EXPECT_EQ(replies.got.back(), "error: save_file: cannot write /ro/c.md");
}

TEST(CommandPerformer, OneAlertAtATimeAnsweredWithWhetherItWasAccepted) {
  FakeEffects effects;
  CommandPerformer performer(effects);
  Replies replies;
  performer.perform(ShowAlert{"Kestrane", "Saved"}, replies.reply());
  performer.perform(ShowAlert{"Kestrane", "Again"}, replies.reply());
  EXPECT_EQ(replies.got, std::vector<std::string>{"error: message: an alert is already open"});
  // The answer frees the slot, so the next alert can open.
  effects.alertAnswers[0](true);
  performer.perform(ShowAlert{"Kestrane", "Later"}, replies.reply());
  // The refused alert never reached the effects, so index 1 belongs to the third request.
  effects.alertAnswers[1](false);
  EXPECT_EQ(replies.got, (std::vector<std::string>{"error: message: an alert is already open",
                                                   "true", "false"}));
  EXPECT_EQ(effects.log,
            (std::vector<std::string>{"alert Kestrane: Saved", "alert Kestrane: Later"}));
}

}  // namespace
}  // namespace kestrane
