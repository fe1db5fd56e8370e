#include "DiagnosticOutput.h"

#include <QHash>
#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

struct DiagnosticOutput::Shared {
    int Fd = -1;
    std::mutex Mutex;
    std::condition_variable Wake;
    std::condition_variable Drained;
    std::deque<std::string> Queue;
    std::size_t QueuedBytes = 0;
    std::size_t Dropped = 0;
    bool Writing = false;
    bool Stop = false;

    struct Repeat {
        std::chrono::steady_clock::time_point Since; // the window's start
        std::chrono::steady_clock::time_point LastShown;
        std::size_t Shown = 0; // within the window
        std::size_t HeldBack = 0;
    };
    // Only the saying thread touches these.
    QHash<QString, Repeat> Repeats;
    QString LastSaid;
    std::size_t Streak = 0; // times LastSaid was said in a row

    // Blocking writes: the caller's thread never waits on them, only this one does.
    void WriteAll(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(Fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // Made non-blocking by whoever shares the descriptor: wait until it takes more.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd waiting{Fd, POLLOUT, 0};
                ::poll(&waiting, 1, -1);
                continue;
            }
            return; // a gone reader: the line is lost, as a reader that never comes would lose it
        }
    }

    void Run(const std::string& prefix) {
        std::unique_lock lock(Mutex);
        while (true) {
            if (Queue.empty() && Dropped > 0) {
                // The output takes lines again: say what it cost before anything else.
                Queue.push_back(DiagnosticOutput::DroppedText(Dropped).toLocal8Bit().toStdString());
                QueuedBytes += Queue.back().size();
                Dropped = 0;
            }
            if (Queue.empty()) {
                Drained.notify_all();
                if (Stop)
                    return;
                Wake.wait(lock, [this] { return Stop || !Queue.empty(); });
                continue;
            }
            std::string line = std::move(Queue.front());
            Queue.pop_front();
            QueuedBytes -= line.size();
            Writing = true;
            lock.unlock();
            WriteAll(prefix + line + '\n');
            lock.lock();
            Writing = false;
        }
    }
};

namespace {

std::atomic<DiagnosticOutput*> qtMessagesTo{nullptr};

void qtMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (DiagnosticOutput* output = qtMessagesTo.load())
        output->Say(message);
}

} // namespace

DiagnosticOutput::DiagnosticOutput(int fd, const QString& prefix, Limits limits)
    : shared(std::make_shared<Shared>()), limits(std::move(limits)) {
    shared->Fd = fd;
    // The thread holds the shared state: a writer left behind at exit still has it.
    std::thread([state = shared,
                 start = (prefix + QStringLiteral(" : ")).toLocal8Bit().toStdString()] {
        state->Run(start);
    }).detach();
}

DiagnosticOutput::~DiagnosticOutput() {
    DiagnosticOutput* self = this;
    if (qtMessagesTo.compare_exchange_strong(self, nullptr))
        qInstallMessageHandler(nullptr);
    Flush(limits.FlushOnExit);
    {
        std::lock_guard lock(shared->Mutex);
        shared->Stop = true;
    }
    shared->Wake.notify_all();
}

void DiagnosticOutput::Say(const QString& line) {
    const auto now = limits.Now();
    shared->Streak = line == shared->LastSaid ? shared->Streak + 1 : 1;
    shared->LastSaid = line;
    QString held;
    auto found = shared->Repeats.find(line);
    if (found != shared->Repeats.end()) {
        if (now - found->Since >= limits.RepeatWindow) {
            found->Since = now;
            found->Shown = 0;
        }
        // Said again and again with nothing else between, or too often: a flood, not news.
        if ((shared->Streak > limits.StreakShown && now - found->LastShown < limits.RepeatWindow) ||
            found->Shown >= limits.RepeatsShown) {
            found->HeldBack += 1;
            return;
        }
        if (found->HeldBack > 0)
            held = RepeatedText(found->HeldBack, line);
        found->Shown += 1;
        found->LastShown = now;
        found->HeldBack = 0;
    } else {
        // Texts not seen for a window have nothing to hold back: forget them, so that the table
        // stays as small as what is said within one window.
        for (auto it = shared->Repeats.begin(); it != shared->Repeats.end();)
            it = now - it->LastShown >= limits.RepeatWindow && it->HeldBack == 0
                     ? shared->Repeats.erase(it)
                     : std::next(it);
        shared->Repeats.insert(line, {now, now, 1, 0});
    }
    std::lock_guard lock(shared->Mutex);
    if (!held.isEmpty())
        queue(held);
    queue(line);
    shared->Wake.notify_one();
}

void DiagnosticOutput::queue(const QString& text) {
    std::string bytes = text.toLocal8Bit().toStdString();
    // The prefix is added by the writer: the bound counts what is said.
    if (shared->QueuedBytes + bytes.size() > limits.MaxQueuedBytes) {
        shared->Dropped += 1;
        return;
    }
    shared->QueuedBytes += bytes.size();
    shared->Queue.push_back(std::move(bytes));
}

bool DiagnosticOutput::Flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared->Mutex);
    return shared->Drained.wait_for(lock, timeout, [this] {
        return shared->Queue.empty() && shared->Dropped == 0 && !shared->Writing;
    });
}

void DiagnosticOutput::CatchQtMessages() {
    qtMessagesTo = this;
    qInstallMessageHandler(qtMessage);
}

QString DiagnosticOutput::DroppedText(std::size_t count) {
    return QStringLiteral("%1 ligne(s) de diagnostic perdue(s) : la sortie d'erreur ne les "
                          "prenait pas")
        .arg(count);
}

QString DiagnosticOutput::RepeatedText(std::size_t count, const QString& line) {
    return QStringLiteral("répété %1 fois sans être affiché : %2").arg(count).arg(line);
}
