// The metrics: histograms, the exposition format's text, and what the Gadu-Gadu side and the
// process report when a scrape asks (the names are listed in README.md).
#include "metrics.h"

#include "gg_server_impl.h"
#include "tcp_service.h"

#include <cstdio>

namespace ggserver {

// Counts durations into buckets and renders those, the server's counters and figures read on
// demand as Prometheus text. Threads add to a histogram with relaxed atomics while a scrape copies
// it into a snapshot, without a lock between them. The text is built in an Exposition, where a
// family's header must come before its samples. The server's scrape samples its gauges under the
// server's mutex, then reads the counters after letting it go, outcomes before receipts.
void Histogram::observe(std::chrono::nanoseconds d) {
    double seconds = std::chrono::duration<double>(d).count();
    // The first bound not below the duration takes it, so an exact match stays within its bucket
    // as "le" requires. 3 ms passes 0.0005, 0.001 and 0.0025 and stops at index 3 (0.005); 3 s
    // passes all twelve and lands in the extra bucket at index 12.
    std::size_t i = 0;
    while (i < kBounds.size() && seconds > kBounds[i]) ++i;
    buckets_[i].fetch_add(1, std::memory_order_relaxed);
    // A negative duration adds nothing here: cast to unsigned it would become a huge number and
    // ruin the sum. It is still counted, in bucket 0.
    sumNanoseconds_.fetch_add(static_cast<std::uint64_t>(d.count() > 0 ? d.count() : 0), std::memory_order_relaxed);
}

Histogram::Snapshot Histogram::snapshot() const {
    Snapshot s;
    // The count is added up from the bucket values just read, so the two agree even while other
    // threads observe. The sum is read separately and may differ by an observation that is still
    // under way.
    for (std::size_t i = 0; i < buckets_.size(); ++i) {
        s.buckets[i] = buckets_[i].load(std::memory_order_relaxed);
        s.count += s.buckets[i];
    }
    s.sumSeconds = static_cast<double>(sumNanoseconds_.load(std::memory_order_relaxed)) / 1e9;
    return s;
}

namespace {

std::string number(double v) {
    char buffer[32];
    // Ten significant digits write the bound 0.0005 as 0.0005, without the tail of its binary
    // form.
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

}  // namespace

// Help and labels go out as given, with no escaping, so callers must pass text that already fits
// the format.
Exposition& Exposition::family(std::string_view name, std::string_view type, std::string_view help) {
    text_.append("# HELP ").append(name).append(" ").append(help).append("\n");
    text_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    return *this;
}

Exposition& Exposition::sample(std::string_view name, double value, std::string_view labels) {
    text_.append(name);
    if (!labels.empty()) text_.append("{").append(labels).append("}");
    text_.append(" ").append(number(value)).append("\n");
    return *this;
}

Exposition& Exposition::counter(std::string_view name, std::string_view help, std::uint64_t value) {
    return family(name, "counter", help).sample(name, static_cast<double>(value));
}

Exposition& Exposition::gauge(std::string_view name, std::string_view help, double value) {
    return family(name, "gauge", help).sample(name, value);
}

Exposition& Exposition::histogram(std::string_view name, std::string_view help, const Histogram::Snapshot& h) {
    family(name, "histogram", help);
    std::string bucket = std::string(name) + "_bucket";
    std::uint64_t cumulative = 0;
    // Buckets are stored apart but exposed as running totals: 2, 1, 4 become 2, 3, 7. The loop
    // ends at the last finite bound; the bucket above it enters only through the count given to
    // +Inf.
    for (std::size_t i = 0; i < Histogram::kBounds.size(); ++i) {
        cumulative += h.buckets[i];
        sample(bucket, static_cast<double>(cumulative), "le=\"" + number(Histogram::kBounds[i]) + "\"");
    }
    sample(bucket, static_cast<double>(h.count), "le=\"+Inf\"");
    sample(std::string(name) + "_sum", h.sumSeconds);
    return sample(std::string(name) + "_count", static_cast<double>(h.count));
}

std::string processMetricsText(std::chrono::steady_clock::time_point started) {
    Exposition e;
    e.gauge("process_open_fds", "Descriptors the process has open.", static_cast<double>(net::descriptorsOpen()));
    e.gauge("process_max_fds", "The limit of descriptors the process may have open.",
            static_cast<double>(net::descriptorLimit()));
    // The start must come from the steady clock too; changes to the wall clock then leave the
    // uptime alone.
    e.gauge("mobiczat_uptime_seconds", "Seconds since the server started.",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return e.text();
}

std::string Server::metricsText() const {
    // The gauges: sampled under the lock, a walk over the connections and the mailboxes.
    std::array<std::size_t, 4> byVersion{};  // not logged in, 6.0, 8.0, 11
    std::size_t waiting = 0;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& [id, c] : impl_->connections) {
            if (!c->open) continue;
            // The login is tested first, so the dialect of a connection without one does not
            // matter. A logged-in connection with neither the 8.0 nor the 11 dialect falls to slot
            // 1, shown as 6.0.
            std::size_t slot = !c->loggedIn                                   ? 0
                               : c->dialect == &dialectOf(Version::gg80)      ? 2
                               : c->dialect == &dialectOf(Version::gg11)      ? 3
                                                                              : 1;
            ++byVersion[slot];
        }
        for (const auto& [number, mine] : impl_->waiting) waiting += mine.size();
        for (const auto& [number, count] : impl_->committing) waiting += count;
    }
    const ServerCounters& n = impl_->counters;
    // The outcomes before the receipts: each message is counted received before its outcome.
    std::uint64_t delivered = n.messagesDelivered.value(), kept = n.messagesKept.value();
    std::array<std::uint64_t, 5> refused{};
    for (std::size_t i = 0; i < refused.size(); ++i) refused[i] = n.messagesRefused[i].value();
    // Suppose 10 messages are received and settled, and another is received and delivered between
    // the two reads. This order gives 11 receipts against 10 outcomes; the reverse would give 10
    // against 11.
    std::uint64_t received = n.messagesReceived.value();
    Exposition e;
    e.family("mobiczat_connections", "gauge", "Open Gadu-Gadu connections by the protocol version of their login.");
    const char* versions[] = {"none", "6.0", "8.0", "11"};
    for (std::size_t i = 0; i < byVersion.size(); ++i)
        e.sample("mobiczat_connections", static_cast<double>(byVersion[i]),
                 std::string("version=\"") + versions[i] + "\"");
    e.counter("mobiczat_logins_total", "Logins accepted.", n.logins.value());
    e.counter("mobiczat_login_failures_total", "Logins refused (no such account, a wrong password).",
              n.loginFailures.value());
    e.family("mobiczat_turned_away_total", "counter", "Gadu-Gadu callers closed before they were served.");
    e.sample("mobiczat_turned_away_total", static_cast<double>(n.turnedAway[0].value()), "reason=\"descriptors\"");
    e.sample("mobiczat_turned_away_total", static_cast<double>(n.turnedAway[1].value()), "reason=\"pending_logins\"");
    e.counter("mobiczat_messages_received_total", "Messages received from clients.", received);
    e.counter("mobiczat_messages_delivered_total",
              "Messages acknowledged as delivered (ack 2): on the recipient's live connection, or answered by an "
              "echo account.",
              delivered);
    e.counter("mobiczat_messages_kept_total",
              "Messages acknowledged as kept (ack 3): committed to the store for a recipient who is away.",
              kept);
    e.family("mobiczat_messages_refused_total", "counter", "Messages refused, by reason.");
    // Indexed by the value of Refusal, so the order must follow that enum. A new reason needs a
    // name here and room in both refusal arrays.
    const char* reasons[] = {"mailbox_full", "no_such_user", "not_stored", "group_chat", "stranger_link"};
    for (std::size_t i = 0; i < n.messagesRefused.size(); ++i)
        e.sample("mobiczat_messages_refused_total", static_cast<double>(refused[i]),
                 std::string("reason=\"") + reasons[i] + "\"");
    e.gauge("mobiczat_messages_waiting", "Messages kept for users who are away (being committed included).",
            static_cast<double>(waiting));
    e.histogram("mobiczat_store_commit_seconds", "Time of one commit of the store (its sync included).",
                impl_->writer.commitTimes());
    e.gauge("mobiczat_store_writer_queue", "Pieces of work handed to the store's writer and not committed yet.",
            static_cast<double>(impl_->writer.depth()));
    return e.text();
}

}  // namespace ggserver
