#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/foundation/Value.h"

namespace kit {

// A named event. `object` is the poster's identity (compared by address, never owned): observers
// may filter on it, and a handler that knows the poster's type may look at it during delivery.
struct Notification {
    std::string name;
    const void* object = nullptr;
    Value userInfo;

    template <class T>
    const T* objectAs() const {
        return static_cast<const T*>(object);
    }
};

// Named notifications between parts of the app that do not know each other (verification results,
// location changes, network status, application life cycle).
//
// Main thread only: observe, post and end observations on the main loop's thread; work from other
// threads posts through MainQueue::async. Delivery is synchronous, in registration order. While a
// post is being delivered, a handler may end its own or any other observation (an ended one is not
// called any more) and may add observations (they are not called for the post in progress).
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    struct Registry;

    // What observe() hands back. Keep it as a member of the observer: destroying or reset()ting it
    // ends the observation, so an observer that is gone is never called. Move-only.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&& other) noexcept;
        Observation& operator=(Observation&& other) noexcept;  // ends the observation held before
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        ~Observation();

        void reset();
        bool isActive() const;

    private:
        friend class NotificationCenter;
        Observation(std::weak_ptr<Registry> registry, std::uint64_t id);
        std::weak_ptr<Registry> registry_;
        std::uint64_t id_ = 0;
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // Observe `name` from any poster.
    [[nodiscard]] Observation observe(std::string name, Handler handler);
    // Observe `name` only when posted with this object.
    [[nodiscard]] Observation observe(std::string name, const void* object, Handler handler);
    // As above (object may be nullptr for any poster), registered under `owner` so that
    // removeObservers(owner) can end all of an owner's observations at once.
    [[nodiscard]] Observation observe(const void* owner, std::string name, const void* object,
                                      Handler handler);

    // Ends every observation registered under `owner`; their tokens become inactive.
    void removeObservers(const void* owner);

    void post(std::string name, const void* object = nullptr, Value userInfo = {});

    // Active observations, all or of one name (tests check that nothing is left behind).
    std::size_t observerCount() const;
    std::size_t observerCount(std::string_view name) const;

private:
    std::shared_ptr<Registry> registry_;
};

}  // namespace kit
