// What the server counts for its operators, and Prometheus's text exposition format in which
// the program serves it at /metrics (see README.md for every name).
//
// Counters are kept where the thing happens, each an atomic increment: no lock, no
// allocation, nothing a connection waits for. Gauges (open connections by version, waiting
// messages, the store writer's queue, descriptors) are read only when a scrape asks for them.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ggserver {

// A count that only grows, bumped from any thread. An add is seen by a reader together with
// everything its thread counted before it (release and acquire: on x86 the same instructions
// as relaxed ones), so a scrape that reads an outcome before the receipts never shows more
// outcomes than receipts.
class Counter {
public:
    void add(std::uint64_t n = 1) { value_.fetch_add(n, std::memory_order_release); }
    std::uint64_t value() const { return value_.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint64_t> value_{0};
};

// Durations counted into fixed buckets (upper bounds in seconds), from any thread.
class Histogram {
public:
    static constexpr std::array<double, 12> kBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                        0.05,   0.1,   0.25,   0.5,   1,    2.5};
    void observe(std::chrono::nanoseconds d);
    // The count of each bucket (not cumulative; the last one is above every bound), their sum
    // in seconds and their number.
    struct Snapshot {
        std::array<std::uint64_t, kBounds.size() + 1> buckets{};
        double sumSeconds = 0;
        std::uint64_t count = 0;
    };
    Snapshot snapshot() const;

private:
    std::array<std::atomic<std::uint64_t>, kBounds.size() + 1> buckets_{};
    std::atomic<std::uint64_t> sumNanoseconds_{0};
};

// Why a message was refused.
enum class Refusal : std::size_t {
    mailboxFull,  // its recipient has Config::mailboxLimit messages waiting
    noSuchUser,   // no account, no presence, no connection of that number
    notStored,    // the store could not keep it
    groupChat,    // a group chat or no recipient (version 11)
    strangerLink, // a link from a sender outside the list of a recipient who takes none
};
// Why a Gadu-Gadu caller was closed before it was served.
enum class TurnedAway : std::size_t {
    descriptors,    // none was left to serve it (the reserve took and closed it)
    pendingLogins,  // its address had Config::maxPendingLogins connections waiting for a login
};

// The counters of the Gadu-Gadu side. Every received message ends in exactly one of delivered
// (ack 2, an echo account's answer included), kept (ack 3) and refused.
struct ServerCounters {
    Counter logins;
    Counter loginFailures;
    Counter messagesReceived;
    Counter messagesDelivered;
    Counter messagesKept;
    std::array<Counter, 5> messagesRefused;
    std::array<Counter, 2> turnedAway;

    void refused(Refusal why) { messagesRefused[static_cast<std::size_t>(why)].add(); }
    void turned(TurnedAway why) { turnedAway[static_cast<std::size_t>(why)].add(); }
};

// Text in Prometheus's exposition format (version 0.0.4), family by family: a family's HELP
// and TYPE lines, then its samples.
class Exposition {
public:
    static constexpr std::string_view kContentType = "text/plain; version=0.0.4; charset=utf-8";

    // Starts a family; `type` is "counter", "gauge" or "histogram".
    Exposition& family(std::string_view name, std::string_view type, std::string_view help);
    // A sample of the family just started; `labels` as written between the braces
    // (`reason="mailbox_full"`), empty for none.
    Exposition& sample(std::string_view name, double value, std::string_view labels = {});
    // A one-sample family.
    Exposition& counter(std::string_view name, std::string_view help, std::uint64_t value);
    Exposition& gauge(std::string_view name, std::string_view help, double value);
    // A whole histogram family: its cumulative buckets, +Inf, _sum and _count.
    Exposition& histogram(std::string_view name, std::string_view help, const Histogram::Snapshot& h);

    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// ---- the process (metrics.cpp) ----

// The figures of the whole process: its descriptors in use and their limit, and how long it
// has been up.
std::string processMetricsText(std::chrono::steady_clock::time_point started);

}  // namespace ggserver
