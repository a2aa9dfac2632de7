#pragma once

#include <string>
#include <vector>

namespace sandbox {

// `ovidra-sandbox --admin WORD...`: posts the words to the back office of the sandbox running on
// 127.0.0.1:port, with the token that sandbox wrote beside its state file, and shows its answer.
class AdminClient {
public:
    struct Outcome {
        int exitCode = 1;  // 0 when the back office answered {"ok":true,...}
        std::string out;   // the answer, for stdout
        std::string err;   // why there is none, for stderr
    };
    static Outcome send(int port, const std::string& statePath, const std::vector<std::string>& words);
};

}  // namespace sandbox
