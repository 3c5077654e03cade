#include "browser/busy_process_watch.h"

#include <jsc/jsc.h>

#include <algorithm>
#include <utility>

#include "browser/web_document.h"

namespace nuvra {
namespace {

// How long a navigation may go without its page arriving before the web process is asked
// whether it still answers, and how long it then has to answer. A slow server holds
// nothing, and the process answers within milliseconds. The answer's time is the time the
// processes were given (GivenTime): on a busy machine an idle process may stand in line for
// a core for seconds before it can answer.
constexpr guint kLookMs = 3000;
constexpr std::chrono::milliseconds kAnswer{2000};
// However little of the machine the processes get, the answer is awaited no longer.
constexpr std::chrono::milliseconds kAnswerWall{30000};

}  // namespace

BusyProcessWatch::BusyProcessWatch(WebKitWebView* view, Hooks hooks)
    : view_(view), hooks_(std::move(hooks)) {}

void BusyProcessWatch::start() {
    stop();
    wait(kLookMs, onLook);
}

void BusyProcessWatch::stop() {
    source_.reset();
    answer_.reset();
    answerClock_.reset();
}

void BusyProcessWatch::wait(guint ms, GSourceFunc then) {
    source_.reset(g_timeout_source_new(ms));
    g_source_set_callback(source_.get(), then, this, nullptr);
    g_source_attach(source_.get(), nullptr);
}

gboolean BusyProcessWatch::onLook(gpointer data) {
    auto* self = static_cast<BusyProcessWatch*>(data);
    self->source_.reset();
    try {
        self->ask();
    } catch (...) {
        // Not asked: the page waits for its load or its bound, as before.
    }
    return G_SOURCE_REMOVE;
}

void BusyProcessWatch::ask() {
    if (!hooks_.waiting()) return;
    auto answer = std::make_shared<bool>(false);
    auto holder = std::make_unique<std::shared_ptr<bool>>(answer);
    webkit_web_view_evaluate_javascript(
        view_, "0", -1, kScriptWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<bool>> owned(static_cast<std::shared_ptr<bool>*>(data));
            GError* error = nullptr;
            GPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error));
            GErrorPtr failed(error);
            // A failure is an answer too: the process took the call in.
            **owned = true;
        },
        holder.release());
    answer_ = std::move(answer);
    answerClock_.emplace(hooks_.processes);
    askedAt_ = std::chrono::steady_clock::now();
    wait(static_cast<guint>(kAnswer.count()), onAnswerDue);
}

gboolean BusyProcessWatch::onAnswerDue(gpointer data) {
    auto* self = static_cast<BusyProcessWatch*>(data);
    self->source_.reset();
    const bool answered = !self->answer_ || *self->answer_;
    if (!answered && self->answerClock_ && self->hooks_.waiting() &&
        std::chrono::steady_clock::now() - self->askedAt_ < kAnswerWall) {
        // The time is up on the wall clock only: wait for what is left of the given time.
        const auto left = kAnswer - self->answerClock_->elapsed();
        if (left > std::chrono::milliseconds::zero()) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            self->wait(static_cast<guint>(std::max<long long>(ms, 10)), onAnswerDue);
            return G_SOURCE_REMOVE;
        }
    }
    self->answer_.reset();
    self->answerClock_.reset();
    if (answered || !self->hooks_.waiting()) return G_SOURCE_REMOVE;
    self->hooks_.ending();
    // WebKit reports the end before it returns; the page goes to the new process.
    self->ending_ = true;
    webkit_web_view_terminate_web_process(self->view_);
    self->ending_ = false;
    return G_SOURCE_REMOVE;
}

}  // namespace nuvra
