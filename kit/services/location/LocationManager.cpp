/*
 * Location managers are answered by the process-wide LocationSimulation. Each manager registers
 * its raw pointer when created and unregisters when destroyed. The simulation holds the permission
 * status and the prompt's scripted answer, and it fans out status changes, fixes and failures to
 * the registered managers that are still alive, through their weak delegates. Fixes and failures
 * reach only managers whose updating_ is set. A prompt's answer and the fix for a fixed position
 * arrive later on the main queue.
 */
#include "kit/services/location/LocationManager.h"

#include <algorithm>

#include "kit/foundation/Device.h"
#include "kit/foundation/RunLoop.h"
#include "kit/services/location/LocationSimulation.h"

namespace kit {

namespace {

// Calls `call` with the manager and its delegate on the main loop, when both still live then.
template <class Call>
void later(const std::weak_ptr<LocationManager>& weak, Call call) {
    // Locks the weak manager when the queued call runs, not when it is queued, so a manager
    // released in the meantime gets nothing.
    MainQueue::async([weak, call] {
        if (auto manager = weak.lock()) call(*manager);
    });
}

}  // namespace

std::shared_ptr<LocationManager> LocationManager::create() {
    std::shared_ptr<LocationManager> manager(new LocationManager());
    // Registered only after the shared_ptr owns it, so alive() can get a weak pointer from it.
    LocationSimulation::shared().add(manager.get());
    return manager;
}

LocationManager::~LocationManager() {
    LocationSimulation::shared().remove(this);
}

AuthorizationStatus LocationManager::authorizationStatus() {
    return LocationSimulation::shared().status_;
}

void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
    delegate_ = std::move(delegate);
    // The delegate gets the status as it is when the queued call runs, not as it was at this call.
    later(weak_from_this(), [](LocationManager& manager) {
        if (auto d = manager.delegate_.lock())
            d->locationManagerDidChangeAuthorizationStatus(manager, authorizationStatus());
    });
}

void LocationManager::requestWhenInUseAuthorization() {
    if (authorizationStatus() == AuthorizationStatus::NotDetermined) LocationSimulation::shared().prompt();
}

void LocationManager::startUpdatingLocation() {
    // Systems before 8 had no separate request: starting updates is what asks the user. The
    // answer arrives as a permission change, on which the delegate starts again.
    if (authorizationStatus() == AuthorizationStatus::NotDetermined && Device::current().systemMajor() < 8)
        LocationSimulation::shared().prompt();
    // A second start while updating does nothing, so a fixed position is delivered once per start.
    if (updating_) return;
    updating_ = true;
    LocationSimulation::shared().startedUpdating(*this);
}

void LocationManager::stopUpdatingLocation() {
    // A fix queued by startedUpdating is dropped, since it checks updating_ when it runs.
    updating_ = false;
}

// --- LocationSimulation ------------------------------------------------------------------------

LocationSimulation& LocationSimulation::shared() {
    // Outlives static teardown: the process's city locator releases its manager then.
    static auto* simulation = new LocationSimulation();
    return *simulation;
}

void LocationSimulation::reset(Options options) {
    options_ = options;
    status_ = options.initialStatus;
    prompts_ = 0;
    prompting_ = false;
    managers_.clear();  // they still unregister when they go; erasing then finds nothing
}

void LocationSimulation::add(LocationManager* manager) {
    managers_.push_back(manager);
}

void LocationSimulation::remove(LocationManager* manager) {
    std::erase(managers_, manager);
}

std::vector<std::weak_ptr<LocationManager>> LocationSimulation::alive() const {
    std::vector<std::weak_ptr<LocationManager>> out;
    for (auto* manager : managers_) {
        auto weak = manager->weak_from_this();
        // Leaves out managers whose last owner is gone but which have not yet unregistered in
        // their destructor.
        if (!weak.expired()) out.push_back(weak);
    }
    return out;
}

void LocationSimulation::prompt() {
    if (prompting_) return;  // the system shows one prompt at a time
    prompting_ = true;
    ++prompts_;
    // Captures this, which is safe only because shared() never deletes the simulation.
    MainQueue::async([this] {
        prompting_ = false;
        // A status set while the prompt was pending wins over the scripted answer.
        if (status_ != AuthorizationStatus::NotDetermined) return;
        switch (options_.promptAnswer) {
            case PromptAnswer::Allow:
                setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
                break;
            case PromptAnswer::Refuse:
                setAuthorizationStatus(AuthorizationStatus::Denied);
                break;
            // The status stays NotDetermined and prompting_ is cleared, so a later request prompts
            // again and counts again.
            case PromptAnswer::NoAnswer:
                break;
        }
    });
}

void LocationSimulation::setAuthorizationStatus(AuthorizationStatus status) {
    status_ = status;
    // Every live delegate is told at once, whether its manager is updating or not.
    for (const auto& weak : alive()) {
        if (auto manager = weak.lock()) {
            if (auto d = manager->delegate_.lock())
                d->locationManagerDidChangeAuthorizationStatus(*manager, status);
        }
    }
}

void LocationSimulation::startedUpdating(LocationManager& manager) {
    // Without a fixed position no fix arrives until a test calls deliver.
    if (!options_.fixedPosition) return;
    const LocationCoordinate2D position = *options_.fixedPosition;
    later(manager.weak_from_this(), [position](LocationManager& m) {
        if (!m.updating_) return;
        if (auto d = m.delegate_.lock())
            d->locationManagerDidUpdateLocations(m, {Location{position, 5, RunLoop::main().now()}});
    });
}

void LocationSimulation::deliver(const std::vector<Location>& fixes) {
    for (const auto& weak : alive()) {
        auto manager = weak.lock();
        if (!manager || !manager->updating_) continue;
        if (auto d = manager->delegate_.lock()) d->locationManagerDidUpdateLocations(*manager, fixes);
    }
}

void LocationSimulation::deliver(LocationCoordinate2D wgs) {
    // A single fix with accuracy 5, stamped with the main loop's current time.
    deliver({Location{wgs, 5, RunLoop::main().now()}});
}

void LocationSimulation::fail(int code) {
    for (const auto& weak : alive()) {
        auto manager = weak.lock();
        if (!manager || !manager->updating_) continue;
        if (auto d = manager->delegate_.lock()) d->locationManagerDidFailWithError(*manager, code);
    }
}

int LocationSimulation::updatingCount() const {
    int count = 0;
    // Goes over the raw registrations, so it also counts a manager that is being destroyed but has
    // not unregistered yet.
    for (auto* manager : managers_) count += manager->updating_ ? 1 : 0;
    return count;
}

}  // namespace kit
