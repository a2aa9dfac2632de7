#include "sandbox/operator/AdminClient.h"

#include <httplib.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "sandbox/operator/BoundedJson.h"
#include "sandbox/operator/OperatorModel.h"
#include "sandbox/operator/OperatorServer.h"

namespace sandbox {
namespace {
constexpr std::size_t kShownBytes = 4096;  // an unreadable answer is shown when it is short
}  // namespace

AdminClient::Outcome AdminClient::send(int port, const std::string& statePath,
                                       const std::vector<std::string>& words) {
    Outcome outcome;
    const std::string tokenPath = OperatorServer::adminTokenPath(statePath);
    std::ifstream file(tokenPath);
    std::string token;
    if (!std::getline(file, token) || token.empty()) {
        outcome.err = "ovidra-sandbox: no back-office token in " + tokenPath +
                      " (is a sandbox running with --state " + statePath + "?)";
        return outcome;
    }
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const httplib::Headers headers = {{OperatorServer::kAdminTokenHeader, token}};
    const auto result =
        client.Post("/admin/command", headers, nlohmann::json(words).dump(), "application/json");
    if (!result) {
        outcome.err = "ovidra-sandbox: no sandbox answers on 127.0.0.1:" + std::to_string(port);
        return outcome;
    }
    // The deepest answer is the whole operator under "state"; whatever listens on that port, an
    // answer nested deeper is not read (writing it out would recurse once per level).
    std::string refusal;
    const auto answer = parseBoundedJson(result->body, OperatorModel::kMaxStateDepth + 1, &refusal);
    if (!answer) {
        outcome.err = "ovidra-sandbox: the answer on 127.0.0.1:" + std::to_string(port) + " is unreadable (" +
                      refusal + ")";
        if (result->body.size() <= kShownBytes) outcome.out = result->body;
        return outcome;
    }
    outcome.out = answer->dump(2);
    outcome.exitCode = answer->is_object() && answer->value("ok", false) ? 0 : 1;
    return outcome;
}

}  // namespace sandbox
