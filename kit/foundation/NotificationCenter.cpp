/*
 * Implements the notification center with a registry that the center owns and every Observation
 * reaches through a weak pointer. Each observation is an Entry indexed two ways: by id, for ending
 * it, and by name in registration order, for delivery. Ending an observation, whether by its token
 * or by owner, removes it from both indexes and clears its active flag. post() checks that flag,
 * so an entry removed mid-delivery is skipped. A token that outlives its center does nothing when
 * reset.
 */
#include "kit/foundation/NotificationCenter.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace kit {

namespace {
struct Entry {
    std::uint64_t id;
    std::string name;
    const void* object;
    const void* owner;
    NotificationCenter::Handler handler;
    // Cleared when the observation ends; a post that already holds this entry then skips it.
    bool active = true;
};
}  // namespace

struct NotificationCenter::Registry {
    // std::less<> lets lookups take a string_view without building a std::string.
    std::map<std::string, std::vector<std::shared_ptr<Entry>>, std::less<>> byName;
    std::map<std::uint64_t, std::shared_ptr<Entry>> byId;
    // Starts at 1, so id 0 can mark an empty or moved-from token, which remove() never finds.
    std::uint64_t nextId = 1;

    void remove(std::uint64_t id) {
        auto it = byId.find(id);
        if (it == byId.end()) return;
        std::shared_ptr<Entry> entry = it->second;
        byId.erase(it);
        entry->active = false;
        auto named = byName.find(entry->name);
        if (named == byName.end()) return;
        auto& list = named->second;
        // Removing the last entry of a name drops the name, so observerCount(name) reports 0 and
        // byName does not keep names with no observers.
        list.erase(std::remove(list.begin(), list.end(), entry), list.end());
        if (list.empty()) byName.erase(named);
    }
};

NotificationCenter::Observation::Observation(std::weak_ptr<Registry> registry, std::uint64_t id)
    : registry_(std::move(registry)), id_(id) {}

NotificationCenter::Observation::Observation(Observation&& other) noexcept
    : registry_(std::move(other.registry_)), id_(std::exchange(other.id_, 0)) {}

NotificationCenter::Observation& NotificationCenter::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // Ends the observation this token held before taking over the other's.
        reset();
        registry_ = std::move(other.registry_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

NotificationCenter::Observation::~Observation() {
    reset();
}

void NotificationCenter::Observation::reset() {
    // If the center is gone, lock() fails and there is nothing to remove.
    if (auto registry = registry_.lock()) registry->remove(id_);
    registry_.reset();
    id_ = 0;
}

bool NotificationCenter::Observation::isActive() const {
    auto registry = registry_.lock();
    return registry && registry->byId.count(id_) != 0;
}

NotificationCenter::NotificationCenter() : registry_(std::make_shared<Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter& center = *new NotificationCenter;  // never destroyed: anything may post at exit
    return center;
}

NotificationCenter::Observation NotificationCenter::observe(std::string name, Handler handler) {
    return observe(nullptr, std::move(name), nullptr, std::move(handler));
}

NotificationCenter::Observation NotificationCenter::observe(std::string name, const void* object,
                                                            Handler handler) {
    return observe(nullptr, std::move(name), object, std::move(handler));
}

NotificationCenter::Observation NotificationCenter::observe(const void* owner, std::string name,
                                                            const void* object, Handler handler) {
    auto entry = std::make_shared<Entry>(
        Entry{registry_->nextId++, std::move(name), object, owner, std::move(handler)});
    registry_->byId[entry->id] = entry;
    registry_->byName[entry->name].push_back(entry);
    return Observation(registry_, entry->id);
}

void NotificationCenter::removeObservers(const void* owner) {
    // Observations made without an owner are registered under nullptr and cannot be removed this
    // way.
    if (!owner) return;
    std::vector<std::uint64_t> ids;
    // Ids are collected first because remove() erases from byId, which would break a walk over it
    // in progress.
    for (const auto& [id, entry] : registry_->byId) {
        if (entry->owner == owner) ids.push_back(id);
    }
    for (std::uint64_t id : ids) registry_->remove(id);
}

void NotificationCenter::post(std::string name, const void* object, Value userInfo) {
    auto named = registry_->byName.find(name);
    if (named == registry_->byName.end()) return;
    // Deliver to the observers registered when the post began. The copies also keep each handler
    // alive while it runs, even if it ends its own observation.
    std::vector<std::shared_ptr<Entry>> targets;
    for (const auto& entry : named->second) {
        // An entry with no object filter takes every post of the name; an entry with a filter
        // takes only posts made with that same address.
        if (!entry->object || entry->object == object) targets.push_back(entry);
    }
    const Notification note{std::move(name), object, std::move(userInfo)};
    for (const auto& entry : targets) {
        if (entry->active && entry->handler) entry->handler(note);
    }
}

std::size_t NotificationCenter::observerCount() const {
    return registry_->byId.size();
}

std::size_t NotificationCenter::observerCount(std::string_view name) const {
    auto named = registry_->byName.find(name);
    return named == registry_->byName.end() ? 0 : named->second.size();
}

}  // namespace kit
