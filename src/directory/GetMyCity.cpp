#include "directory/GetMyCity.h"

#include "base/SettingsKeys.h"
#include "directory/CityHistory.h"
#include "directory/CityNotifications.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"

namespace {

// The text without its last character (a whole UTF-8 character, never half of one).
std::string withoutLastCharacter(const std::string& text) {
    if (text.empty()) return text;
    std::size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}
}  // namespace

GetMyCity::GetMyCity() {
    // A new run locates afresh: the city of the last run must not pass for today's.
    kit::Settings::standard().remove(kUserCityloction);
}

std::shared_ptr<GetMyCity> GetMyCity::getlocation() {
    static kit::OnceFlag once;
    static std::shared_ptr<GetMyCity> locator;
    kit::callOnce(once, [] { locator = std::make_shared<GetMyCity>(); });
    return locator;
}

void GetMyCity::didGeocodeLocality(const std::optional<std::string>& locality) {
    if (!locality || locality->empty()) {
        NotGetmyloction();
        return;
    }
    mycity_ = *locality;
    std::string name = withoutLastCharacter(*locality);
    kit::Log::write("定位到：" + name);
    kit::Settings::standard().set(kUserCityloction, name);
    kit::NotificationCenter::defaultCenter().post(kGetMyCityLocation);
}

void GetMyCity::didRefusePermission() {
    if (CityHistory::stored().empty()) NotGetmyloction();
}

void GetMyCity::NotGetmyloction() {
    kit::NotificationCenter::defaultCenter().post(kGetMyCityLocationFail);
}
