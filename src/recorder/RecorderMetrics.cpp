/*
 * Mirrors the recorder's figures into a Prometheus registry and serves them over HTTP. Building a
 * RecorderMetrics first creates the families of metrics in the registry, then starts the server,
 * which holds the same registry. The Update methods write new values into the metrics; each
 * request for the page collects the registry afresh on the server's thread and serializes what it
 * finds. The registry is what the two sides share, while the bookkeeping beside it, such as the
 * totals already sent, has no lock and belongs to the updating thread.
 */
#include "RecorderMetrics.h"

#include "Recorder.h"

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <microhttpd.h>
#include <netdb.h>
#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

// A counter only goes up by steps: hand it what has been added since the last update.
struct CounterCopy {
    prometheus::Counter& Metric;
    std::uint64_t Sent = 0;
    // Takes the running total, not a step: with Sent at 10, a value of 13 adds 3. A total that
    // went down adds nothing, since the unsigned subtraction would wrap to a huge step; Sent still
    // moves to it, so after 13 then 2, a later 5 adds 3.
    void Follow(std::uint64_t value) {
        if (value > Sent)
            Metric.Increment(static_cast<double>(value - Sent));
        Sent = value;
    }
};

// The metric belongs to its family in the registry, and the copy only refers to it: it must not be
// used once the registry is gone.
CounterCopy counter(prometheus::Registry& registry, const prometheus::Labels& labels,
                    const char* name, const char* help) {
    return {prometheus::BuildCounter().Name(name).Help(help).Register(registry).Add(labels)};
}

prometheus::Gauge& gauge(prometheus::Registry& registry, const prometheus::Labels& labels,
                         const char* name, const char* help) {
    return prometheus::BuildGauge().Name(name).Help(help).Register(registry).Add(labels);
}

// Frees the list getaddrinfo allocated, also when the constructor below throws.
struct AddressInfoDeleter {
    void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

// Stopping the daemon also ends its thread, so no request is being answered once this returns.
struct DaemonDeleter {
    void operator()(MHD_Daemon* daemon) const { MHD_stop_daemon(daemon); }
};

// Serves the registry's page at /metrics. One thread waits on every connection at once (epoll),
// so nobody on the machine can hold the page: a connection that sends nothing costs a
// descriptor until its time-out, never a scrape's turn.
class PageServer {
public:
    PageServer(const QString& host, quint16 port, std::shared_ptr<prometheus::Registry> registry)
        : registry(std::move(registry)) {
        // getaddrinfo wants an IPv6 address without its brackets: [::1] has five characters, and
        // the three from index 1 give ::1.
        const QByteArray name =
            (host.startsWith(u'[') ? host.mid(1, host.size() - 2) : host).toLatin1();
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (::getaddrinfo(name.constData(), std::to_string(port).c_str(), &hints, &found) != 0)
            throw std::runtime_error("address");
        const std::unique_ptr<addrinfo, AddressInfoDeleter> address(found);
        unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD;
        // The server picks its socket's family by this flag, so it has to agree with the address
        // found. Only the first address of the list is used.
        if (address->ai_family == AF_INET6)
            flags |= MHD_USE_IPv6;
        // The socket address carries the port as well, and is bound before the call returns, so
        // the list can be freed afterwards. `this` goes to every request: the object must stay
        // where it is while the daemon runs. The time-out is in whole seconds, 1000 ms giving 1; a
        // constant under 1000 would give 0, which means no time-out at all.
        daemon.reset(MHD_start_daemon(
            flags, port, nullptr, nullptr, &PageServer::answer, this, MHD_OPTION_SOCK_ADDR,
            address->ai_addr, MHD_OPTION_CONNECTION_TIMEOUT,
            static_cast<unsigned>(RecorderMetrics::RequestTimeoutMs / 1000),
            MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(RecorderMetrics::MaxConnections),
            MHD_OPTION_END));
        if (!daemon)
            throw std::runtime_error("listen");
    }

    // Asks the bound socket itself, because with port 0 the number is known only after the system
    // has chosen it. Returns 0 when the socket cannot be asked.
    quint16 Port() const {
        const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon.get(), MHD_DAEMON_INFO_LISTEN_FD);
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (!info ||
            ::getsockname(info->listen_fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
            return 0;
        if (bound.ss_family == AF_INET6)
            return ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
        return ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    }

private:
    // Runs on the server's own thread. It reads nothing of the object but the registry, which is
    // set before the daemon starts.
    static MHD_Result answer(void* self, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char*, std::size_t*, void**) {
        const std::string_view path(url);
        // HEAD goes the same way as GET: the library leaves out the body by itself.
        const bool get = std::string_view(method) == MHD_HTTP_METHOD_GET ||
                         std::string_view(method) == MHD_HTTP_METHOD_HEAD;
        // The method is judged before the path: GET on another path gives 404, and POST gives 405
        // even on /metrics.
        if (!get || path != "/metrics") {
            static const char notFound[] = "Not Found\n";
            // The static text outlives every response, so it is not copied; the size leaves out
            // the closing zero byte.
            MHD_Response* response = MHD_create_response_from_buffer(
                sizeof notFound - 1, const_cast<char*>(notFound), MHD_RESPMEM_PERSISTENT);
            const MHD_Result queued = MHD_queue_response(
                connection, get ? MHD_HTTP_NOT_FOUND : MHD_HTTP_METHOD_NOT_ALLOWED, response);
            // Gives up this function's hold only: a queued response lives on until it has been
            // sent.
            MHD_destroy_response(response);
            return queued;
        }
        std::string page = prometheus::TextSerializer().Serialize(
            static_cast<PageServer*>(self)->registry->Collect());
        // Copied, because the page is destroyed on return while its sending may go on after that.
        MHD_Response* response =
            MHD_create_response_from_buffer(page.size(), page.data(), MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                "text/plain; version=0.0.4; charset=utf-8");
        const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return queued;
    }

    std::shared_ptr<prometheus::Registry> registry;
    // Declared after the registry, so it is destroyed first: the thread has ended before this
    // object lets the registry go.
    std::unique_ptr<MHD_Daemon, DaemonDeleter> daemon;
};

} // namespace

// Members are initialized in the order of their declaration: the registry has to stay above the
// metrics, whose initializers already use it.
struct RecorderMetrics::Families {
    Families(const prometheus::Labels& labels, const prometheus::Labels& buildLabels)
        : Labels(labels), Registry(std::make_shared<prometheus::Registry>()),
          Temperature(gauge(*Registry, labels, "korvanel_temperature_celsius",
                            "Moyenne de la dernière période, la valeur de sa ligne du journal et "
                            "de MQTT, en degrés Celsius")),
          LastReading(gauge(*Registry, labels, "korvanel_last_reading_celsius",
                            "Dernière lecture de la carte, en degrés Celsius")),
          Readings(
              counter(*Registry, labels, "korvanel_readings_total", "Lectures reçues de la carte")),
          Ticks(counter(*Registry, labels, "korvanel_ticks_total", "Périodes écoulées")),
          EmptyTicks(counter(*Registry, labels, "korvanel_empty_ticks_total",
                             "Périodes sans aucune lecture")),
          Records(counter(*Registry, labels, "korvanel_records_total",
                          "Lignes écrites dans le journal")),
          WriteFailures(counter(*Registry, labels, "korvanel_write_failures_total",
                                "Lignes que le journal n'a pas pu recevoir")),
          LinkUp(gauge(*Registry, labels, "korvanel_link_up",
                       "1 quand la carte répond sur un port ouvert, 0 sinon")),
          // Samples added once there is a value: none stands for "not yet".
          LastReadingTime(prometheus::BuildGauge()
                              .Name("korvanel_last_reading_timestamp_seconds")
                              .Help("Heure de la dernière lecture, en secondes depuis le "
                                    "1er janvier 1970 UTC (absente avant la première)")
                              .Register(*Registry)),
          High(prometheus::BuildGauge()
                   .Name("korvanel_thermostat_high_celsius")
                   .Help("Seuil haut du thermostat de la carte (TH), en degrés Celsius")
                   .Register(*Registry)),
          Low(prometheus::BuildGauge()
                  .Name("korvanel_thermostat_low_celsius")
                  .Help("Seuil bas du thermostat de la carte (TL), en degrés Celsius")
                  .Register(*Registry)) {
        // A new gauge holds 0, which would read as a real temperature of 0 °C; NaN cannot be taken
        // for one.
        Temperature.Set(std::nan(""));
        LastReading.Set(std::nan(""));
        prometheus::BuildGauge()
            .Name("korvanel_build_info")
            .Help("Version du programme, dans l'étiquette version ; toujours 1")
            .Register(*Registry)
            .Add(buildLabels)
            .Set(1);
    }

    // Kept for the samples that are added after construction.
    prometheus::Labels Labels;
    std::shared_ptr<prometheus::Registry> Registry;
    prometheus::Gauge& Temperature;
    prometheus::Gauge& LastReading;
    CounterCopy Readings;
    CounterCopy Ticks;
    CounterCopy EmptyTicks;
    CounterCopy Records;
    CounterCopy WriteFailures;
    prometheus::Gauge& LinkUp;
    prometheus::Family<prometheus::Gauge>& LastReadingTime;
    prometheus::Family<prometheus::Gauge>& High;
    prometheus::Family<prometheus::Gauge>& Low;
    // The count of readings when the timestamp was last set. Readings.Sent cannot serve for this:
    // Update has already moved it to the new total when the comparison is made.
    std::uint64_t ReadingsSeen = 0;
    // Last: it serves the families above, and stops before they go.
    std::unique_ptr<PageServer> Server;
};

namespace {

// The labels are a map; without a room the label is left out rather than given empty.
prometheus::Labels buildInfoLabels(const QString& room) {
    prometheus::Labels labels{{"version", KORVANEL_VERSION}};
    if (!room.isEmpty())
        labels.emplace("piece", room.toStdString());
    return labels;
}

} // namespace

RecorderMetrics::RecorderMetrics(const QString& host, quint16 port, const QString& portName,
                                 const QString& room)
    : families(std::make_unique<Families>(prometheus::Labels{{"port", portName.toStdString()}},
                                          buildInfoLabels(room))) {
    // Comes after the families because it needs their registry, and the first request may arrive
    // at once. If listening fails, the exception leaves from here and the families are released.
    families->Server = std::make_unique<PageServer>(host, port, families->Registry);
}

// Defined here, where Families is complete: unique_ptr cannot delete a type that is only declared.
RecorderMetrics::~RecorderMetrics() = default;

// Expects the totals since the start and may be called at any rate, as unchanged totals add
// nothing. The mean in the counters is not read here: UpdateTemperature sets it.
void RecorderMetrics::Update(const RecorderCounters& counters, bool linkUp) {
    families->Readings.Follow(counters.Readings);
    families->Ticks.Follow(counters.Ticks);
    families->EmptyTicks.Follow(counters.EmptyTicks);
    families->Records.Follow(counters.Records);
    families->WriteFailures.Follow(counters.WriteFailures);
    families->LinkUp.Set(linkUp ? 1 : 0);
    if (counters.LastReading)
        families->LastReading.Set(*counters.LastReading);
    // The reading's own moment on the calendar clock, set when it is new: an alert subtracts it
    // from the time of its query, so the age grows even while the recorder is stuck.
    if (counters.Readings != families->ReadingsSeen && counters.LastReading) {
        families->ReadingsSeen = counters.Readings;
        // The steady clock has no date, so the reading's age is taken off the present time: read 4
        // s ago at 12:00:10 gives 12:00:06. Doing this once per new reading keeps later changes of
        // the system clock from moving the timestamp of an old one.
        const auto at = std::chrono::system_clock::now() -
                        (std::chrono::steady_clock::now() - counters.LastReadingAt);
        const std::chrono::duration<double> sinceEpoch = at.time_since_epoch();
        // The first call creates the sample; adding the same labels again gives back the same
        // gauge.
        families->LastReadingTime.Add(families->Labels).Set(sinceEpoch.count());
    }
}

bool RecorderMetrics::ListensOnIpv6() {
    return MHD_is_feature_supported(MHD_FEATURE_IPv6) == MHD_YES;
}

void RecorderMetrics::UpdateTemperature(double tickMean) {
    families->Temperature.Set(tickMean);
}

void RecorderMetrics::SetAlertBounds(std::optional<double> low, std::optional<double> high) {
    // Only the bounds the user gave: an absent one raises no alert.
    if (low)
        gauge(*families->Registry, families->Labels, "korvanel_alert_low_celsius",
              "Borne basse d'alerte donnée par --alerte-basse, en degrés Celsius")
            .Set(*low);
    if (high)
        gauge(*families->Registry, families->Labels, "korvanel_alert_high_celsius",
              "Borne haute d'alerte donnée par --alerte-haute, en degrés Celsius")
            .Set(*high);
}

// Until the first call both families have no sample, so unknown thresholds do not show as 0.
void RecorderMetrics::UpdateThresholds(double th, double tl) {
    families->High.Add(families->Labels).Set(th);
    families->Low.Add(families->Labels).Set(tl);
}

quint16 RecorderMetrics::ListeningPort() const {
    return families->Server->Port();
}
