/*
 * Parses property list bytes with libplist and copies the resulting node tree into PropertyList
 * values. convert and convertDictionary call each other down the tree, carrying the depth along.
 * Everything is copied out, so the result does not depend on libplist's tree, which is freed when
 * parse ends. Bad input of whatever kind, be it empty, too large, malformed or too deep, ends in
 * the same format error.
 */
#include "Platform/PropertyList.hpp"

#include <plist/plist.h>
#include <cstdlib>
#include <limits>
#include <memory>

#include "Platform/Error.hpp"
#include "Platform/FileManager.hpp"

namespace platform {
namespace {

NSError formatError() {
    return NSError("NSCocoaErrorDomain", 3840,
                   "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
}

// Lets a unique_ptr hold the tree; freeing the root frees all nodes below it.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// Lists come from files and executables that others wrote; nesting deeper than any real list is refused
// rather than allowed to exhaust the stack.
constexpr int kMaximumDepth = 256;

PropertyList convert(plist_t node, int depth);

PropertyList::Dictionary convertDictionary(plist_t node, int depth) {
    PropertyList::Dictionary entries;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter, &key, &item);
        // A null item marks the end of the dictionary; free accepts a null key.
        if (!item) {
            std::free(key);
            break;
        }
        std::string name = key ? key : "";
        // libplist allocates the key for the caller, so it is freed as soon as it has been copied.
        // The item still belongs to the tree and must not be freed here.
        std::free(key);
        // Should a key occur twice, the later value replaces the earlier one.
        entries.insert_or_assign(std::move(name), convert(item, depth + 1));
    }
    std::free(iter);
    return entries;
}

// The root has depth 0 and each container adds 1, so a node at depth 256 is still converted and
// one at 257 is refused.
PropertyList convert(plist_t node, int depth) {
    if (depth > kMaximumDepth) {
        throw formatError();
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return PropertyList(value != 0);
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // The library keeps negative integers in their two's-complement form.
            return PropertyList(static_cast<std::int64_t>(value));
        }
        case PLIST_UID: {
            std::uint64_t value = 0;
            plist_get_uid_val(node, &value);
            return PropertyList(static_cast<std::int64_t>(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return PropertyList(value);
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            // The microseconds become the fraction: 10 seconds and 250000 microseconds give 10.25.
            return PropertyList(static_cast<double>(seconds) + microseconds / 1e6);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            std::uint64_t length = 0;
            // The pointer leads into the tree, so the text is copied out. Building the string from
            // the length rather than up to a NUL keeps embedded NULs.
            const char* text = plist_get_string_ptr(node, &length);
            return PropertyList(std::string(text ? text : "", text ? length : 0));
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            return PropertyList(PropertyList::Data{std::string(bytes ? bytes : "", bytes ? length : 0)});
        }
        case PLIST_ARRAY: {
            PropertyList::Array items;
            std::uint32_t count = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < count; ++i) {
                items.push_back(convert(plist_array_get_item(node, i), depth + 1));
            }
            return PropertyList(std::move(items));
        }
        case PLIST_DICT:
            // The depth is passed on unchanged because convertDictionary adds 1 for its entries.
            return PropertyList(convertDictionary(node, depth));
        default:
            throw formatError();
    }
}

}  // namespace

PropertyList PropertyList::parse(std::string_view bytes) {
    // libplist takes a 32-bit length, so a larger size would be cut short by the cast below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw formatError();
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    // Success is judged by the root alone: it stays null when nothing could be parsed.
    if (!root) {
        throw formatError();
    }
    // Takes ownership before converting, so the tree is also freed when convert throws.
    std::unique_ptr<void, NodeDeleter> owner(root);
    return convert(root, 0);
}

PropertyList PropertyList::read(const std::string& path) {
    return parse(fs::readFile(path));
}

// Null means either that this value is not a dictionary or that the key is missing. The pointer
// leads into this list's own entries, so it must not be used after the list is gone.
const PropertyList* PropertyList::find(const std::string& key) const {
    const auto* entries = asDictionary();
    if (!entries) {
        return nullptr;
    }
    auto it = entries->find(key);
    return it == entries->end() ? nullptr : &it->second;
}

}  // namespace platform
