#pragma once

#include <optional>
#include <string>

#include "kit/foundation/Value.h"

// The identity being verified, handed from screen to screen. Memory only: the settings store
// keeps the persistent copy once an identity is accepted.
class UserModel {
public:
    static UserModel& sharedInstance();

    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> v) { name_ = std::move(v); }
    const std::optional<std::string>& idCard() const { return idCard_; }
    void setIdCard(std::optional<std::string> v) { idCard_ = std::move(v); }
    const std::optional<std::string>& phoneNum() const { return phoneNum_; }
    void setPhoneNum(std::optional<std::string> v) { phoneNum_ = std::move(v); }
    const std::optional<kit::Data>& photoData() const { return photoData_; }
    void setPhotoData(std::optional<kit::Data> v) { photoData_ = std::move(v); }
    const std::optional<kit::Data>& idTwoCodeData() const { return idTwoCodeData_; }
    void setIdTwoCodeData(std::optional<kit::Data> v) { idTwoCodeData_ = std::move(v); }

    // Keyed coding under "name", "idCard", "phoneNum", "photoData", "idTwoCodeData"; a missing or
    // mistyped key decodes as an empty field.
    kit::Value encodeWithCoder() const;
    static UserModel initWithCoder(const kit::Value& coder);

private:
    std::optional<std::string> name_, idCard_, phoneNum_;
    std::optional<kit::Data> photoData_, idTwoCodeData_;
};
