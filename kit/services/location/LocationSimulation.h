#pragma once

#include <optional>
#include <vector>

#include "kit/services/location/LocationManager.h"

namespace kit {

// What stands behind LocationManager here: the permission prompt's answer and the provider of
// fixes. Tests script fixes with deliver(); the window app sets a fixed position, which every
// manager gets shortly after it starts updating.
//
// reset() is the one injection point: tests call it first (and so are not heard by a manager an
// earlier test left alive), the app's main calls it with the configured position.
class LocationSimulation {
public:
    enum class PromptAnswer { Allow, Refuse, NoAnswer };

    struct Options {
        AuthorizationStatus initialStatus = AuthorizationStatus::NotDetermined;
        PromptAnswer promptAnswer = PromptAnswer::Allow;
        // WGS-84; delivered once to each manager that starts updating. None: fixes come only
        // from deliver().
        std::optional<LocationCoordinate2D> fixedPosition;
    };

    static LocationSimulation& shared();

    // Starts afresh with these options: the permission is the options' initial one, nothing is
    // counted, and the managers made before belong to an earlier run: they hear nothing more
    // (no permission changes, fixes or errors), however long they live on.
    void reset(Options options);
    const Options& options() const { return options_; }

    // How often the system's prompt was shown.
    int promptCount() const { return prompts_; }
    // Changes the permission (as the user does in the phone's settings) and tells every manager.
    void setAuthorizationStatus(AuthorizationStatus status);
    // Hands fixes (oldest first) to every manager that is updating, on the main loop now.
    void deliver(const std::vector<Location>& fixes);
    void deliver(LocationCoordinate2D wgs);
    // Reports an error to every manager that is updating.
    void fail(int code);
    // Managers alive and updating.
    int updatingCount() const;

private:
    friend class LocationManager;
    LocationSimulation() = default;
    void add(LocationManager* manager);
    void remove(LocationManager* manager);
    void prompt();
    void startedUpdating(LocationManager& manager);
    std::vector<std::weak_ptr<LocationManager>> alive() const;

    Options options_;
    AuthorizationStatus status_ = AuthorizationStatus::NotDetermined;
    int prompts_ = 0;
    bool prompting_ = false;
    std::vector<LocationManager*> managers_;
};

}  // namespace kit
