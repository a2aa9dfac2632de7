// Signing a parameter set the way the app does it (GetAllParamByDes::SortArray), side by side with
// the floor: the same work done by calling OpenSSL directly, as well as it can be done. The floor
// fetches its algorithms once, derives the AES key (SHA-256 of the cipher key) once and keeps one
// cipher context with that key scheduled; per set it orders the names, writes the signing text,
// takes its MD5 in hexadecimal and, per identity field, AES-256-CBC under the agreed IV with Base64
// out, writing nothing but the posted fields. The app should stay within 1.5x.
//
// The two sides run interleaved, batch by batch in the same rounds, so that a busy machine slows
// both alike, and are timed in this thread's CPU time; the ratio is the median of the rounds'
// ratios. Both sides' output is compared first.
//
//   build/bench/bench/bench_SigningBench [rounds]      (default 41)
#include <openssl/evp.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/Config.h"
#include "net/GetAllParamByDes.h"
#include "net/MyAESCrypt.h"

namespace {

struct ParamSet {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> values;
};

// A coin gift (six posted fields, two of them encrypted) and an identity check (three encrypted).
const ParamSet kSets[] = {
    {"coin gift",
     {"type", "toIdcard", "fromIdcard", "quantity"},
     {"3", "440301199001011234", "110105194912310021", "20"}},
    {"identity check",
     {"idcard", "name", "tel", "mac"},
     {"110105194912310021", "张三", "13800138000", "AA:BB:CC:DD:EE:FF"}},
};

using Posted = std::vector<std::pair<std::string, std::string>>;

bool encrypted(const std::string& name) {
    return name == "idcard" || name == "name" || name == "tel" || name == "toIdcard" || name == "fromIdcard";
}

// The direct OpenSSL calls, everything that does not depend on the set made once.
class Floor {
public:
    Floor() {
        auto& config = kit::Config::shared();
        verifyKey_ = config.text("verifyKeyString").value_or("");
        signingKey_ = config.text("signingKey").value_or("");
        const std::string cipherKey = config.text("cipherKey").value_or("");
        iv_ = *MyAESCrypt::encryptionIv();
        md5_ = EVP_MD_fetch(nullptr, "MD5", nullptr);
        cipher_ = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
        unsigned char key[32];
        unsigned int keySize = 0;
        EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        EVP_Digest(cipherKey.data(), cipherKey.size(), key, &keySize, sha256, nullptr);
        EVP_MD_free(sha256);
        ctx_ = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx_, cipher_, nullptr, key, iv_.data());
    }
    ~Floor() {
        EVP_CIPHER_CTX_free(ctx_);
        EVP_CIPHER_free(cipher_);
        EVP_MD_free(md5_);
    }

    Posted sign(const ParamSet& set) {
        const auto& names = set.names;
        const auto& values = set.values;
        std::size_t order[16];
        const std::size_t count = names.size();
        for (std::size_t i = 0; i < count; ++i) order[i] = i;
        std::sort(order, order + count, [&](auto a, auto b) { return names[a] < names[b]; });

        base_.clear();
        base_.append("verifyString=").append(verifyKey_);
        for (std::size_t k = 0; k < count; ++k)
            base_.append(names[order[k]]).append("=").append(values[order[k]]);
        base_.append(signingKey_);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestSize = 0;
        EVP_Digest(base_.data(), base_.size(), digest, &digestSize, md5_, nullptr);

        Posted posted;
        posted.reserve(count + 2);
        posted.emplace_back("verifyString", verifyKey_);
        for (std::size_t k = 0; k < count; ++k) {
            const std::string& name = names[order[k]];
            const std::string& value = values[order[k]];
            if (!encrypted(name)) {
                posted.emplace_back(name, value);
                continue;
            }
            unsigned char cipherText[256];
            int n = 0;
            int tail = 0;
            EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, iv_.data());
            EVP_EncryptUpdate(ctx_, cipherText, &n, reinterpret_cast<const unsigned char*>(value.data()),
                              static_cast<int>(value.size()));
            EVP_EncryptFinal_ex(ctx_, cipherText + n, &tail);
            std::string text(static_cast<std::size_t>(4 * ((n + tail + 2) / 3)), '\0');
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), cipherText, n + tail);
            posted.emplace_back(name, std::move(text));
        }
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex(2 * digestSize, '\0');
        for (unsigned int i = 0; i < digestSize; ++i) {
            hex[2 * i] = kHex[digest[i] >> 4];
            hex[2 * i + 1] = kHex[digest[i] & 15];
        }
        posted.emplace_back("sign", std::move(hex));
        return posted;
    }

private:
    std::string verifyKey_;
    std::string signingKey_;
    kit::Data iv_;
    EVP_MD* md5_ = nullptr;
    EVP_CIPHER* cipher_ = nullptr;
    EVP_CIPHER_CTX* ctx_ = nullptr;
    std::string base_;
};

Posted appPosted(const ParamSet& set) {
    Posted posted;
    const auto signedSet = GetAllParamByDes::SortArray(set.values, set.names);
    if (!signedSet) return posted;
    for (const auto& name : signedSet->Array) posted.emplace_back(name, (*signedSet)[name]);
    return posted;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// This thread's CPU time: on a busy machine the time it waits for a core is not the signer's.
double cpuNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

template <class Work>
double nanosecondsEach(int batch, Work&& work) {
    const double start = cpuNanoseconds();
    for (int i = 0; i < batch; ++i) work();
    return (cpuNanoseconds() - start) / batch;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 41;
    constexpr int kBatch = 2000;
    kit::Config::shared();  // loaded once, as in the app
    Floor floor;
    int failed = 0;
    for (const ParamSet& set : kSets) {
        if (appPosted(set) != floor.sign(set)) {
            std::printf("%s: the app and the floor post different fields\n", set.what);
            failed = 1;
        }
        std::vector<double> app, bare, ratios;
        for (int round = 0; round < rounds; ++round) {
            const double f = nanosecondsEach(kBatch, [&] {
                auto posted = floor.sign(set);
                asm volatile("" : : "r"(posted.data()) : "memory");
            });
            const double a = nanosecondsEach(kBatch, [&] {
                auto signedSet = GetAllParamByDes::SortArray(set.values, set.names);
                asm volatile("" : : "r"(&signedSet) : "memory");
            });
            if (round == 0) continue;  // warm-up
            bare.push_back(f);
            app.push_back(a);
            ratios.push_back(a / f);
        }
        std::printf(
            "%-15s app %6.0f ns  floor %6.0f ns  ratio %.2f (median of %d interleaved rounds; target 1.5)\n",
            set.what, median(app), median(bare), median(ratios), rounds - 1);
    }
    return failed;
}
