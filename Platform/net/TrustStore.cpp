#include "Platform/net/TrustStore.hpp"

#include <curl/curl.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <tuple>

namespace platform::net {
namespace {

// What tells one version of a trust file from another.
using FileVersion = std::tuple<std::string, dev_t, ino_t, off_t, long, long>;

bool loadSystemRoots(X509_STORE* store) {
    // The bundle and folder that curl itself would read.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info->cainfo && !info->capath) {
        return X509_STORE_set_default_paths(store) == 1;
    }
    bool loaded = false;
    if (info->cainfo) {
        loaded = X509_STORE_load_file(store, info->cainfo) == 1 || loaded;
    }
    if (info->capath) {
        loaded = X509_STORE_load_path(store, info->capath) == 1 || loaded;
    }
    return loaded;
}

X509_STORE* newStore(const std::string& extraTrustFile) {
    X509_STORE* store = X509_STORE_new();
    if (!store) {
        return nullptr;
    }
    // As curl sets its own stores: the trusted roots come first when building a chain, and a trusted
    // intermediate ends it.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    loadSystemRoots(store);
    if (!extraTrustFile.empty() && X509_STORE_load_file(store, extraTrustFile.c_str()) != 1) {
        X509_STORE_free(store);
        return nullptr;
    }
    return store;
}

}  // namespace

X509_STORE* TrustStore::forExtraFile(const std::string& extraTrustFile) {
    FileVersion version{extraTrustFile, 0, 0, 0, 0, 0};
    if (!extraTrustFile.empty()) {
        struct stat status {};
        if (stat(extraTrustFile.c_str(), &status) != 0) {
            return nullptr;
        }
        version = {extraTrustFile, status.st_dev,         status.st_ino,
                   status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    }
    static std::mutex mutex;
    // Never destroyed: a transfer may still be running when the program exits.
    static auto* stores = new std::map<FileVersion, X509_STORE*>;
    std::lock_guard lock(mutex);
    auto found = stores->find(version);
    if (found != stores->end()) {
        return found->second;
    }
    X509_STORE* store = newStore(extraTrustFile);
    if (store) {
        stores->emplace(std::move(version), store);
    }
    return store;
}

}  // namespace platform::net
