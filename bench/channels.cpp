// Speed of channels: key-framed evaluation at every size and repeat mode, expression parsing and
// evaluation, and archive round trips of a large channel with wall time and peak memory.
// Run by hand: build/bin/channels. Prints one line per figure.

#include "JXAlgebricInterpreter.h"
#include "JXChannelArray.h"
#include "JXKeyFramedChannel.h"

#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/SequentialArchiver.h"

#include <QFile>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Runs work once and returns its wall seconds; archives() nests two calls, so the outer one covers
// writing and reading and the inner one only writing.
double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident-set figures of this process in KiB; the peak is reset through clear_refs.
long statusField(const char* field) {
    // Takes the first line that starts with field, drops the field name, trims, and keeps the
    // first space-separated token: "VmHWM:   123456 kB" gives 123456. Returns -1 when the file
    // cannot be opened or no line matches.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// Values come from a fixed seed in [-5, 5), so each call with the same count builds the same
// channel; every key gets the same Hermite block with TCB 0.1, 0.2, -0.3.
std::shared_ptr<JXKeyFramedChannel> channelWithKeys(int count, qint32 repeat) {
    std::vector<float> values;
    std::vector<QByteArray> blocks(size_t(count), jx_hermiteDataWithTCB(0.1f, 0.2f, -0.3f));
    std::vector<JXTimePtr> keys;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-5, 5);
    for (int k = 0; k < count; ++k) {
        values.push_back(value(random));
        keys.push_back(JXTime::timeWithTimeValue(JXTimeValueMake(1000, int64_t(k) * 10)));
    }
    auto channel = std::make_shared<JXKeyFramedChannel>("bench");
    channel->setNotifiesChanges(false);
    channel->setValues(values, blocks, keys);
    channel->setRepeatMode(repeat);
    return channel;
}

void evaluation() {
    const char* repeatNames[] = {"none", "loop", "ping-pong"};
    for (int keys : {10, 1000, 100000}) {
        for (qint32 repeat : {JXRepeatModeNone, JXRepeatModeLoop, JXRepeatModePingPong}) {
            auto channel = channelWithKeys(keys, repeat);
            const float span = float(keys) * 0.01f;
            std::mt19937 random(3);
            // Times run from half a span below 0 to two and a half spans above it: a sixth fall
            // below 0, a third in [0, span] and half beyond. With 1000 keys, span is 10 and times
            // lie in [-5, 25).
            std::uniform_real_distribution<float> time(-0.5f * span, 2.5f * span);
            std::vector<JXTime> times;
            for (int k = 0; k < 4096; ++k) times.emplace_back(time(random));
            const int calls = 2000000;
            volatile float sink = 0;
            const double s = secondsOf([&] {
                // The 4096 precomputed times are reused through k & 4095, which cycles 0 to 4095
                // because 4096 is a power of two, keeping random generation out of the timing; the
                // volatile sink keeps every call from being optimised away.
                for (int k = 0; k < calls; ++k) sink = sink + channel->valueForTime(times[size_t(k) & 4095]);
            });
            // repeatNames is indexed by the mode value, so the labels rely on None, Loop and
            // PingPong being 0, 1 and 2.
            std::printf("valueForTime  Hermite  %6d keys  repeat %-9s  %12.0f calls/s\n", keys, repeatNames[repeat],
                        calls / s);
        }
    }
}

void expressions() {
    JXAlgebricInterpreter shortOne;
    shortOne.setExpression("2*sin(t)+0.5", JXAlgebricModeT);
    // Each added term is 19 bytes; starting from 12, ten terms reach 202, the first size not below
    // 190.
    std::string longText = "2*sin(t)+0.5";
    while (longText.size() < 190) longText += "+cos(t*1.5)/(t^2+1)";
    JXAlgebricInterpreter longOne;
    if (!longOne.setExpression(QString::fromStdString(longText), JXAlgebricModeT)) std::printf("long expression refused\n");
    for (const auto& [label, interpreter] : {std::pair{"\"2*sin(t)+0.5\"", &shortOne}, std::pair{"200 characters", &longOne}}) {
        const int calls = 5000000;
        volatile float sink = 0;
        const double s = secondsOf([&] {
            // t runs over 1024 values from 0 to 10.23 in steps of 0.01.
            for (int k = 0; k < calls; ++k) sink = sink + interpreter->evalTExpression(float(k & 1023) * 0.01f);
        });
        std::printf("evalTExpression  %-16s  %12.0f calls/s  (%.1f ns a call)\n", label, calls / s, 1e9 * s / calls);
    }
    // 32 000 bytes of terms of some 35 bytes: a sum about 900 levels deep (within the tree limit).
    std::string big = "x";
    while (big.size() + 40 < 32000) big += "+sin(x*1.25+cos(x/3.5))*exp(-x*0.5)";
    JXAlgebricInterpreter bigOne;
    bool parsed = false;
    const double s = secondsOf([&] { parsed = bigOne.setExpression(QString::fromStdString(big), JXAlgebricModeXY); });
    std::printf("parse of a %zu-byte expression: %.2f ms (%s)\n", big.size(), 1e3 * s, parsed ? "parsed" : "refused");
    // The chain grows two bytes at a time while it fits in 32 000, ending at 31 999 bytes with 15
    // 999 additions, far more than the sum above.
    std::string chain = "x";
    while (chain.size() + 2 <= 32000) chain += "+x";
    const double c = secondsOf([&] { parsed = bigOne.setExpression(QString::fromStdString(chain), JXAlgebricModeXY); });
    std::printf("parse of the %zu-byte chain x+x+...+x: %.2f ms (%s)\n", chain.size(), 1e3 * c,
                parsed ? "parsed" : "refused: deeper than the tree limit");
}

// Each round trip runs in a child process, so that its peak resident memory is its own.
void archives() {
    // The channel is built once before forking, so each child inherits it and it is already part
    // of the VmRSS baseline, which the peak difference leaves out.
    auto channel = channelWithKeys(100000, JXRepeatModeNone);
    const QStringList classes{"JXKeyFramedChannel"};
    for (bool sequential : {true, false}) {
        // Flushed before fork, so buffered output is not copied into the child and printed twice.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0) return;
        if (child > 0) {
            int status = 0;
            // The parent waits for each child before forking the next, so the two round trips
            // never overlap and their lines come out in order.
            waitpid(child, &status, 0);
            continue;
        }
        const long before = statusField("VmRSS:");
        QByteArray data;
        vorla::ArchivablePtr back;
        double written = 0;
        const double s = secondsOf([&] {
            written = secondsOf([&] {
                data = sequential ? vorla::SequentialArchiver::archivedData(channel)
                                  : vorla::KeyedArchiver::archivedData(channel);
            });
            back = sequential ? vorla::SequentialUnarchiver::unarchivedObject(data, classes)
                              : vorla::KeyedUnarchiver::unarchivedObject(data, classes);
        });
        // Both fields are in KiB, hence the division by 1024 for MiB.
        const long peak = statusField("VmHWM:");
        // The cast gives null when nothing was read back or the object is of another class; only a
        // channel with all 100 000 keys counts as read back.
        auto read = std::dynamic_pointer_cast<JXKeyFramedChannel>(back);
        std::printf("%-10s archive of 100000 keys: %.3f s written and read (%.3f s writing), %.1f MiB of data, "
                    "peak +%.1f MiB beyond the channel (%s)\n",
                    sequential ? "sequential" : "keyed", s, written, data.size() / 1048576.0, (peak - before) / 1024.0,
                    read && read->keyframeCount() == 100000 ? "read back" : "NOT read back");
        std::fflush(stdout);
        // _exit ends the child without returning into the loop and without flushing stdio, hence
        // the flush just before.
        _exit(0);
    }
}

} // namespace

int main() {
    // Registered before archives() forks, so each child inherits the registration.
    JXChannelArray::registerArchiveClasses();
    evaluation();
    expressions();
    archives();
    return 0;
}
