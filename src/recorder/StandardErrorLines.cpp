#include "StandardErrorLines.h"

#include <QHash>
#include <QtGlobal>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>

struct StandardErrorLines::Shared {
    int Fd = -1;
    std::string Prefix;
    const StoppableThread* Writer = nullptr;
    std::mutex Mutex;
    std::condition_variable Wake;
    std::condition_variable Drained;
    std::deque<std::string> Queue;
    std::size_t QueuedBytes = 0;
    std::size_t Dropped = 0;
    bool Writing = false;

    struct Repeat {
        std::chrono::steady_clock::time_point Since; // the window's start
        std::chrono::steady_clock::time_point LastShown;
        std::size_t Shown = 0; // within the window
        std::size_t HeldBack = 0;
    };
    // Under Mutex too: Qt may say its warnings from any thread.
    QHash<QString, Repeat> Repeats;
    QString LastSaid;
    std::size_t Streak = 0; // times LastSaid was said in a row

    // Blocking writes: the caller's thread never waits on them, only this one does, until the
    // owner's stop interrupts it.
    void WriteAll(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(Fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                if (Writer->StopAsked())
                    return;
                continue;
            }
            // Made non-blocking by whoever shares the descriptor: wait until it takes more.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd waiting{Fd, POLLOUT, 0};
                if (::poll(&waiting, 1, -1) < 0 && errno == EINTR && Writer->StopAsked())
                    return;
                continue;
            }
            return; // a gone reader: the line is lost, as a reader that never comes would lose it
        }
    }

    void Run() {
        std::unique_lock lock(Mutex);
        while (!Writer->StopAsked()) {
            if (Queue.empty() && Dropped > 0) {
                // The output takes lines again: say what it cost before anything else.
                Queue.push_back(
                    StandardErrorLines::DroppedText(Dropped).toLocal8Bit().toStdString());
                QueuedBytes += Queue.back().size();
                Dropped = 0;
            }
            if (Queue.empty()) {
                Drained.notify_all();
                Wake.wait(lock, [this] { return Writer->StopAsked() || !Queue.empty(); });
                continue;
            }
            std::string line = std::move(Queue.front());
            Queue.pop_front();
            QueuedBytes -= line.size();
            Writing = true;
            lock.unlock();
            WriteAll(Prefix + line + '\n');
            lock.lock();
            Writing = false;
        }
    }
};

namespace {

// Qt's handler reaches the output under this lock, and the output leaves under it: a message
// said on another thread never finds an output being destroyed.
std::mutex qtMessagesMutex;
StandardErrorLines* qtMessagesTo = nullptr;
QtMessageHandler qtPrevious = nullptr;

void qtMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(qtMessagesMutex);
    if (qtMessagesTo)
        qtMessagesTo->Say(message);
}

} // namespace

StandardErrorLines::StandardErrorLines(int fd, const QString& prefix, Limits limits)
    : limits(std::move(limits)), shared(std::make_unique<Shared>()) {
    shared->Fd = fd;
    shared->Prefix = (prefix + QStringLiteral(" : ")).toLocal8Bit().toStdString();
    shared->Writer = &writer;
    writer.Start([this] { shared->Run(); });
}

StandardErrorLines::~StandardErrorLines() {
    releaseQtMessages();
    Flush(limits.FlushOnExit);
    writer.Stop([this] {
        std::lock_guard lock(shared->Mutex);
        shared->Wake.notify_all();
    });
}

void StandardErrorLines::Say(const QString& line) {
    const auto now = limits.Now();
    std::lock_guard lock(shared->Mutex);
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
    if (!held.isEmpty())
        queue(held);
    queue(line);
    shared->Wake.notify_one();
}

void StandardErrorLines::queue(const QString& text) {
    std::string bytes = text.toLocal8Bit().toStdString();
    // The prefix is added by the writer: the bound counts what is said.
    if (shared->QueuedBytes + bytes.size() > limits.MaxQueuedBytes) {
        shared->Dropped += 1;
        return;
    }
    shared->QueuedBytes += bytes.size();
    shared->Queue.push_back(std::move(bytes));
}

bool StandardErrorLines::Flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared->Mutex);
    return shared->Drained.wait_for(lock, timeout, [this] {
        return shared->Queue.empty() && shared->Dropped == 0 && !shared->Writing;
    });
}

void StandardErrorLines::CatchQtMessages() {
    std::lock_guard lock(qtMessagesMutex);
    if (qtMessagesTo == this)
        return;
    qtMessagesTo = this;
    catchingQt = true;
    const QtMessageHandler before = qInstallMessageHandler(qtMessage);
    if (before != qtMessage)
        qtPrevious = before;
}

void StandardErrorLines::releaseQtMessages() {
    if (!catchingQt)
        return;
    std::lock_guard lock(qtMessagesMutex);
    if (qtMessagesTo != this)
        return;
    qtMessagesTo = nullptr;
    qInstallMessageHandler(qtPrevious);
    qtPrevious = nullptr;
}

QString StandardErrorLines::DroppedText(std::size_t count) {
    return QStringLiteral("%1 ligne(s) de diagnostic perdue(s) : la sortie d'erreur ne les "
                          "prenait pas")
        .arg(count);
}

QString StandardErrorLines::RepeatedText(std::size_t count, const QString& line) {
    return QStringLiteral("répété %1 fois sans être affiché : %2").arg(count).arg(line);
}
