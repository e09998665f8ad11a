/*
 * Carries out one typed command through the platform's effects and turns the outcome into the
 * page's reply. Most commands are answered before `perform` returns; the save dialog and the alert
 * move the reply into their callback and hold an open flag until it runs. Notifications pass
 * through the throttle, and those held back are shown later as a summary by a timer that rearms
 * itself while one is due. The flags need no lock because calls and answers share the UI thread.
 */
#include "command_performer.h"

#include <algorithm>

namespace kestrane {

void CommandPerformer::perform(BridgeCommand command, CommandReply reply) {
  // Borrows `reply`, so it serves only commands that finish within this call; success is answered
  // with null.
  auto done = [&reply](std::expected<void, std::string> result) {
    if (!result) return reply(std::unexpected(result.error()));
    reply(nlohmann::json(nullptr));
  };
  std::visit(
      Overloaded{
          [&](ReplyWith& c) { reply(std::move(c.value)); },
          [&](EmitEvent& c) {
            effects_.emit(c.event, c.payload);
            reply(nlohmann::json(nullptr));
          },
          [&](OpenExternally& c) { done(effects_.openExternally(c.target)); },
          [&](OpenWithApplication& c) { done(effects_.openWithApplication(c.url, c.application)); },
          [&](RevealItem& c) {
            // Answered before the file system is looked at: the same answer, as soon, whether
            // or not the item exists.
            reply(nlohmann::json(nullptr));
            effects_.revealItem(c.path);
          },
          [&](GetCurrentDeepLink&) {
            auto link = effects_.currentDeepLink();
            reply(link ? nlohmann::json(*link) : nlohmann::json(nullptr));
          },
          [&](SaveTextFile& c) {
            if (saveOpen_)
              return reply(std::unexpected("save_file: a save dialog is already open"));
            // Set before the dialog is asked for: if the platform answered within the call,
            // setting it afterwards would leave it stuck at true.
            saveOpen_ = true;
            effects_.askSavePath(
                "Save As", c.fileName,
                [this, text = std::move(c.text), reply = std::move(reply)](
                    std::expected<std::optional<std::string>, std::string> chosen) {
                  // Released before the outcome is examined, so a failure or a cancel also lets
                  // the next dialog open.
                  saveOpen_ = false;
                  if (!chosen) return reply(std::unexpected(chosen.error()));
                  // The outer value tells whether the dialog worked, the inner one whether a path
                  // was chosen; a cancel is answered with null, not an error.
                  if (!*chosen) return reply(nlohmann::json(nullptr));
                  if (auto written = effects_.writeTextFile(**chosen, text); !written)
                    return reply(std::unexpected(written.error()));
                  reply(nlohmann::json(**chosen));
                });
          },
          [&](ShowNotification& c) {
            auto shown = notifications_.offer(std::move(c.notification), now_());
            if (shown) return done(effects_.showNotification(*shown));
            // Folded into the summary: the page's part is done.
            scheduleSummary();
            reply(nlohmann::json(nullptr));
          },
          [&](SetZoom& c) {
            effects_.setZoom(c.level);
            reply(nlohmann::json(nullptr));
          },
          [&](SetWindowTheme& c) {
            effects_.setWindowTheme(c.dark);
            reply(nlohmann::json(nullptr));
          },
          [&](ShowAlert& c) {
            if (alertOpen_) return reply(std::unexpected("message: an alert is already open"));
            alertOpen_ = true;
            effects_.showAlert(c.title, c.text, [this, reply = std::move(reply)](bool accepted) {
              alertOpen_ = false;
              reply(nlohmann::json(accepted));
            });
          },
      },
      command);
}

void CommandPerformer::scheduleSummary() {
  auto due = notifications_.summaryDue();
  if (summaryScheduled_ || !due) return;
  summaryScheduled_ = true;
  // Rounded up so that the timer does not fire early: 1.2 ms becomes 2 ms. A due time already past
  // gives a negative delay, which is raised to 0 below.
  auto delay = std::chrono::ceil<std::chrono::milliseconds>(*due - now_());
  effects_.runLater(std::max(delay, std::chrono::milliseconds(0)),
                    [weak = std::weak_ptr<CommandPerformer*>(self_)] {
                      auto self = weak.lock();
                      if (!self) return;
                      CommandPerformer& performer = **self;
                      // Cleared first, or the scheduleSummary call at the end would return at once
                      // and a summary still due would never be shown.
                      performer.summaryScheduled_ = false;
                      // A failure here has no page to answer.
                      if (auto summary = performer.notifications_.takeSummary(performer.now_()))
                        (void)performer.effects_.showNotification(*summary);
                      performer.scheduleSummary();
                    });
}

}  // namespace kestrane
