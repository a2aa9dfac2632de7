/*
 * Turns the shared identity into a keyed dictionary value and back. Encoding writes only the
 * fields that are set. Decoding reads each key through the helpers below, which leave a field
 * empty when its key is absent or holds another type, so a round trip keeps exactly the fields
 * that were set.
 */
#include "identity/UserModel.h"

namespace {
// A null pointer from text() leaves the field empty instead of failing the whole decode.
std::optional<std::string> textField(const kit::Value& coder, const char* key) {
    if (const std::string* s = coder[key].text()) return *s;
    return std::nullopt;
}
std::optional<kit::Data> dataField(const kit::Value& coder, const char* key) {
    if (const kit::Data* d = coder[key].data()) return *d;
    return std::nullopt;
}
}  // namespace

UserModel& UserModel::sharedInstance() {
    static UserModel* instance = new UserModel;  // thread-safe first use; lives for the process
    return *instance;
}

kit::Value UserModel::encodeWithCoder() const {
    kit::Value coder{kit::Value::Dict{}};
    if (name_) coder.set("name", *name_);
    if (idCard_) coder.set("idCard", *idCard_);
    if (phoneNum_) coder.set("phoneNum", *phoneNum_);
    if (photoData_) coder.set("photoData", *photoData_);
    if (idTwoCodeData_) coder.set("idTwoCodeData", *idTwoCodeData_);
    return coder;
}

UserModel UserModel::initWithCoder(const kit::Value& coder) {
    UserModel m;
    m.name_ = textField(coder, "name");
    m.idCard_ = textField(coder, "idCard");
    m.phoneNum_ = textField(coder, "phoneNum");
    m.photoData_ = dataField(coder, "photoData");
    m.idTwoCodeData_ = dataField(coder, "idTwoCodeData");
    return m;
}
