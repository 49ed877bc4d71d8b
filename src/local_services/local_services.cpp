/*
 * Builds the three services over one services folder and one shared file store, and takes them
 * down again. Start opens the folder and credentials, creates the content, VWS and query services
 * in that order, sweeps leftover files and only then opens the listeners. A failing step returns
 * its error, and the half-built object's destructor stops what was already running. While the
 * services run, ReleaseFile decides whether a stored file can go, since both VWS and content may
 * refer to it.
 */
#include "local_services/local_services.h"

namespace arcon::local_services {

namespace {

// Start and AddContentUser both come through here, so they agree on where the content database and
// files lie.
Result<std::unique_ptr<ContentService>> OpenContent(const std::filesystem::path& folder,
                                                    std::shared_ptr<const ServiceClock> clock, int iterations,
                                                    std::shared_ptr<FileStore> files = nullptr,
                                                    HttpLimits limits = {}) {
    ContentServiceOptions options;
    options.files = std::move(files);
    options.httpLimits = limits;
    options.databaseFile = folder / "content.sqlite";
    options.filesFolder = folder / "files";
    options.clock = std::move(clock);
    options.passwordIterations = iterations;
    return ContentService::Create(std::move(options));
}

}  // namespace

Result<std::unique_ptr<LocalServices>> LocalServices::Start(LocalServicesOptions options) {
    // Filled in first because all three services are handed this same clock.
    if (!options.clock) options.clock = std::make_shared<SystemServiceClock>();
    auto folder = PrepareServicesFolder(options.dataDir);
    if (!folder) return std::unexpected(folder.error());
    auto credentials = LoadOrCreateCredentials(*folder);
    if (!credentials) return std::unexpected(credentials.error());

    // The constructor is private, so std::make_unique cannot reach it. From here on, an early
    // return destroys the object, and Stop skips the services not yet set.
    std::unique_ptr<LocalServices> services(new LocalServices());
    services->folder_ = *folder;
    services->credentials_ = *credentials;

    services->files_ = std::make_shared<FileStore>(*folder / "files");
    auto content =
        OpenContent(*folder, options.clock, options.passwordIterations, services->files_, options.httpLimits);
    if (!content) return std::unexpected(content.error());
    services->content_ = std::move(*content);
    // The stored password is set only when the login is missing, so a password changed later
    // through AddContentUser survives a restart.
    auto known = services->content_->HasUser(credentials->login);
    if (!known) return std::unexpected(known.error());
    if (!*known) {
        if (auto r = services->content_->SetUser(credentials->login, credentials->password); !r)
            return std::unexpected(r.error());
    }

    VwsServiceOptions vws;
    vws.databaseFile = *folder / "vws.sqlite";
    vws.filesFolder = *folder / "files";
    vws.accessKey = credentials->accessKey;
    vws.secretKey = credentials->secretKey;
    vws.clock = options.clock;
    vws.processingTime = options.processingTime;
    vws.maxRequestsPerSecond = options.vwsRequestsPerSecond;
    vws.files = services->files_;
    vws.httpLimits = options.httpLimits;
    // The raw pointer stays good because this object owns the service that holds the callback, and
    // returning the unique_ptr does not move the object itself.
    vws.fileReleased = [raw = services.get()](const std::string& hash) { raw->ReleaseFile(hash); };
    auto vwsService = VwsService::Create(std::move(vws));
    if (!vwsService) return std::unexpected(vwsService.error());
    services->vws_ = std::move(*vwsService);

    QueryServiceOptions query;
    query.featuresFile = *folder / "features.sqlite";
    query.clientAccessKey = credentials->clientAccessKey;
    query.clientSecretKey = credentials->clientSecretKey;
    query.clock = options.clock;
    query.featuresAhead = options.queryFeaturesAhead;
    // The query service takes a reference to the VWS service, which must therefore exist first and
    // outlive it.
    auto queryService = QueryService::Create(std::move(query), *services->vws_);
    if (!queryService) return std::unexpected(queryService.error());
    services->query_ = std::move(*queryService);

    // Files no record refers to (left by a refused request before files were stored last, or by a crash
    // between storing and recording) and temporary files of an interrupted write go before serving.
    std::set<std::string, std::less<>> referenced;
    // Both services add to one set before the sweep. If either fails, nothing is swept, because a
    // partial set would make the other service's files look unreferenced. Sweeping before the
    // listeners open also spares a file that a request has stored but not yet recorded.
    if (auto r = services->vws_->CollectFiles(referenced); !r) return std::unexpected(r.error());
    if (auto r = services->content_->CollectFiles(referenced); !r) return std::unexpected(r.error());
    services->files_->Sweep(referenced);

    // The other two services got their limits through their options; the query server gets them
    // here, before it starts.
    services->query_->http().SetLimits(options.httpLimits);
    // Each server calls the log on its own thread, so the function must bear concurrent calls.
    if (options.accessLog) {
        services->vws_->http().SetAccessLog(options.accessLog);
        services->query_->http().SetAccessLog(options.accessLog);
        services->content_->http().SetAccessLog(options.accessLog);
    }
    HttpListen vwsListen = options.vwsListen;
    // A nonzero port option wins: vwsPort 8080 over a vwsListen.port of 9000 gives 8080, while
    // vwsPort 0 leaves 9000.
    if (options.vwsPort) vwsListen.port = options.vwsPort;
    HttpListen contentListen = options.contentListen;
    if (options.contentPort) contentListen.port = options.contentPort;
    if (auto port = services->vws_->Start(vwsListen); !port) return std::unexpected(port.error());
    HttpListen queryListen = options.queryListen;
    if (options.queryPort) queryListen.port = options.queryPort;
    if (auto port = services->query_->Start(queryListen); !port) return std::unexpected(port.error());
    if (auto port = services->content_->Start(contentListen); !port) return std::unexpected(port.error());
    return services;
}

LocalServices::~LocalServices() { Stop(); }

void LocalServices::Stop() {
    // The query service stops first because it reads the targets of the VWS service. The pointers
    // are kept, so a second call finds the same objects.
    if (query_) query_->Stop();
    if (vws_) vws_->Stop();
    if (content_) content_->Stop();
}

void LocalServices::ReleaseFile(const std::string& hash) {
    // The lock spans both lookups and the removal, so code that takes the same mutex cannot add a
    // reference in between.
    std::lock_guard lock(files_->mutex());
    auto inVws = vws_->RefersTo(hash);
    auto inContent = content_->RefersTo(hash);
    // A failed lookup counts as a reference: the file stays, and the sweep of a later start can
    // still remove it.
    if (inVws && !*inVws && inContent && !*inContent) files_->Remove(hash);
}

Result<void> AddContentUser(const std::filesystem::path& dataDir, std::string_view login,
                            std::string_view password, int passwordIterations) {
    // Prepares the folder just as Start does, so a user can be added before the services have ever
    // run.
    auto folder = PrepareServicesFolder(dataDir);
    if (!folder) return std::unexpected(folder.error());
    auto content = OpenContent(*folder, std::make_shared<SystemServiceClock>(), passwordIterations);
    if (!content) return std::unexpected(content.error());
    return (*content)->SetUser(login, password);
}

}  // namespace arcon::local_services
