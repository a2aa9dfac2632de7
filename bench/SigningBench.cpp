// Signing one typical parameter set (an identity check: ID number, name and phone encrypted, the
// MAC plain, all signed) the way the app does it, side by side with the same work done by calling
// OpenSSL directly: one MD5 over the signing text and, per identity field, AES-256-CBC under the
// SHA-256 of the cipher key with the agreed IV, Base64 out. The app should stay within 1.2x.
//
//   build/bench/bench/bench_SigningBench
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/foundation/Config.h"
#include "net/GetAllParamByDes.h"
#include "net/MyAESCrypt.h"

namespace {

const std::vector<std::string> kNames = {"idcard", "name", "tel", "mac"};
const std::vector<std::string> kValues = {"110105194912310021", "张三", "13800138000", "AA:BB:CC:DD:EE:FF"};

void BM_AppSignsATypicalSet(benchmark::State& state) {
    kit::Config::shared();  // loaded once, as in the app
    for (auto _ : state) benchmark::DoNotOptimize(GetAllParamByDes::SortArray(kValues, kNames));
}
BENCHMARK(BM_AppSignsATypicalSet);

std::string base64(const unsigned char* bytes, int size) {
    std::string out(static_cast<std::size_t>(4 * ((size + 2) / 3)), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, size);
    return out;
}

void BM_RawOpenSslSameWork(benchmark::State& state) {
    auto& config = kit::Config::shared();
    const std::string verifyKey = config.text("verifyKeyString").value_or("");
    const std::string signingKey = config.text("signingKey").value_or("");
    const std::string cipherKey = config.text("cipherKey").value_or("");
    const kit::Data iv = *MyAESCrypt::encryptionIv();
    for (auto _ : state) {
        // The signing text in name order, then the key.
        std::string base = "verifyString=" + verifyKey;
        std::vector<std::size_t> order = {0, 1, 2, 3};
        std::sort(order.begin(), order.end(), [](auto a, auto b) { return kNames[a] < kNames[b]; });
        for (auto i : order) base += kNames[i] + "=" + kValues[i];
        base += signingKey;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestSize = 0;
        EVP_Digest(base.data(), base.size(), digest, &digestSize, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);

        std::vector<std::string> fields;
        for (int i = 0; i < 3; ++i) {
            unsigned char key[SHA256_DIGEST_LENGTH];
            SHA256(reinterpret_cast<const unsigned char*>(cipherKey.data()), cipherKey.size(), key);
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
            EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv.data());
            std::vector<unsigned char> out(kValues[i].size() + 16);
            int n = 0, tail = 0;
            EVP_EncryptUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(kValues[i].data()),
                              static_cast<int>(kValues[i].size()));
            EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
            EVP_CIPHER_CTX_free(ctx);
            fields.push_back(base64(out.data(), n + tail));
        }
        benchmark::DoNotOptimize(fields);
    }
}
BENCHMARK(BM_RawOpenSslSameWork);

}  // namespace

BENCHMARK_MAIN();
