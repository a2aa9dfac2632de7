// Venue-network packets: encode + scramble and decode of each packet type, as the log-in does per
// datagram. Target: well over one million packets a second on one core, so the receive handler on
// the main loop never becomes the bottleneck of a noisy venue network.
#include <benchmark/benchmark.h>

#include "venue/PacketFields.h"
#include "venue/PacketKey.h"
#include "venue/VenueDatagram.h"

namespace {

// One key serves every benchmark below. It is derived once, at static initialisation, so key
// derivation never falls inside a timed loop, and each decode benchmark reads a datagram made with
// this same key.
const PacketKey kKey = derivePacketKey("kiosda-frum-plateau-vintage", "192.168.1.23", "20001");

// Fills the answer body's text fields so the encoder handles filled fields rather than empty
// defaults.
PacketData01 answer() {
    PacketData01 body;
    body.setUnitCode("4401060001");
    body.setUnitName("星河网咖");
    body.setServerIp("192.168.1.1");
    body.setServerPort("20002");
    body.setRandomCode("5f3c9a7e21d04b68");
    return body;
}

PacketData02 identity() {
    PacketData02 body;
    body.setOvidraID("440304199001051235");
    body.setUserName("张三");
    body.setRoomNum("23");
    body.setSex("1");
    body.setCertificateType("13");
    body.setCertificateNo("13800138000");
    body.setCountry("China");
    body.setAddress("CHinaGuangDong");
    body.setMobileNo("13800138000");
    // The MAC is set to an empty string, so one field of this body takes the empty-text path.
    body.setMac(std::string());
    body.setIp("192.168.1.23");
    body.setRemark("remee");
    body.setRandomCode("5f3c9a7e21d04b68");
    return body;
}

// A result body goes in as raw bytes: a zero-filled buffer of PacketData03::kLength with the MAC
// text written by putField starting at byte 1, so the bytes it leaves untouched stay zero.
kit::Data resultBody() {
    kit::Data body(PacketData03::kLength, 0);
    putField(body, 1, 17, "AA:BB:CC:DD:EE:FF", SlotKind::Plain);
    return body;
}

void BM_EncodeDiscovery(benchmark::State& state) {
    const PacketData00 body;
    for (auto _ : state) benchmark::DoNotOptimize(VenueDatagram::encode(body, kKey));
    // Counting one item per iteration makes the report show packets per second, the figure the
    // target is stated in.
    state.SetItemsProcessed(state.iterations());
}

void BM_EncodeAnswer(benchmark::State& state) {
    const PacketData01 body = answer();
    for (auto _ : state) benchmark::DoNotOptimize(VenueDatagram::encode(body, kKey));
    state.SetItemsProcessed(state.iterations());
}

void BM_EncodeIdentity(benchmark::State& state) {
    const PacketData02 body = identity();
    for (auto _ : state) benchmark::DoNotOptimize(VenueDatagram::encode(body, kKey));
    state.SetItemsProcessed(state.iterations());
}

void BM_EncodeResult(benchmark::State& state) {
    const kit::Data body = resultBody();
    // Result packets use the overload that takes an explicit type (3) and prebuilt body bytes
    // instead of a typed body.
    for (auto _ : state) benchmark::DoNotOptimize(VenueDatagram::encode(3, body, kKey));
    state.SetItemsProcessed(state.iterations());
}

// Each caller builds the datagram once before this loop runs, so only decoding is timed.
void decodeLoop(benchmark::State& state, const kit::Data& datagram) {
    for (auto _ : state) benchmark::DoNotOptimize(VenueDatagram::decode(datagram, kKey));
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodeDiscovery(benchmark::State& state) {
    decodeLoop(state, VenueDatagram::encode(PacketData00(), kKey));
}
void BM_DecodeAnswer(benchmark::State& state) {
    decodeLoop(state, VenueDatagram::encode(answer(), kKey));
}
void BM_DecodeIdentity(benchmark::State& state) {
    decodeLoop(state, VenueDatagram::encode(identity(), kKey));
}
void BM_DecodeResult(benchmark::State& state) {
    decodeLoop(state, VenueDatagram::encode(3, resultBody(), kKey));
}

}  // namespace

BENCHMARK(BM_EncodeDiscovery);
BENCHMARK(BM_EncodeAnswer);
BENCHMARK(BM_EncodeIdentity);
BENCHMARK(BM_EncodeResult);
BENCHMARK(BM_DecodeDiscovery);
BENCHMARK(BM_DecodeAnswer);
BENCHMARK(BM_DecodeIdentity);
BENCHMARK(BM_DecodeResult);
BENCHMARK_MAIN();
