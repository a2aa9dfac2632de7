#pragma once

// The chat store's tests: stores opened and filled, and their files read, damaged and listed as
// another program would.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "kit/services/chat/ChatStore.h"

namespace testsupport::chatstore {

namespace fs = std::filesystem;

// The store at `path`; nothing, and a failed test, when it cannot be opened.
inline std::unique_ptr<kit::ChatStore> openStore(const fs::path& path) {
    auto store = kit::ChatStore::open(path.string());
    if (!store) {
        ADD_FAILURE() << "cannot open " << path << ": " << store.error();
        return nullptr;
    }
    return std::move(store).value();
}

inline kit::ChatMessage textMessage(const std::string& id, const std::string& chatter, std::int64_t ts) {
    kit::ChatMessage message;
    message.messageId = id;
    message.conversationChatter = chatter;
    message.from = chatter;
    message.to = "me";
    message.timestamp = ts;
    message.deliveryState = kit::ChatDeliveryState::Delivered;
    kit::ChatMessageBody body;
    body.text = "text " + id;
    message.messageBodies.push_back(body);
    return message;
}

inline std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs SQL on the store's file as another program (or an older build) would.
inline void runSql(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The first page of the table or index `name` in the store's file, counted from 1.
inline int rootPage(const fs::path& path, const char* name) {
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;
    int page = 0;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &query, nullptr) ==
            SQLITE_OK) {
        sqlite3_bind_text(query, 1, name, -1, SQLITE_STATIC);
        if (sqlite3_step(query) == SQLITE_ROW) page = sqlite3_column_int(query, 0);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    EXPECT_GT(page, 1) << name;
    return page;
}

// The leaf pages of the table `name` in the store's file, in file order.
inline std::vector<int> leafPages(const fs::path& path, const char* name) {
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;
    std::vector<int> pages;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' ORDER BY pageno",
                           -1, &query, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(query, 1, name, -1, SQLITE_STATIC);
        while (sqlite3_step(query) == SQLITE_ROW) pages.push_back(sqlite3_column_int(query, 0));
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    EXPECT_GE(pages.size(), 3u) << name;
    return pages;
}

// Overwrites the end of page `page` (4096 bytes, the store's page size), where its cells lie, from
// `from` on with `byte`.
inline void overwritePage(const fs::path& path, int page, char byte, int from = 0) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(page - 1) * 4096 + from);
    file << std::string(static_cast<std::size_t>(4096 - from), byte);
}

// The files "<name>.damaged-*" beside the store, their -wal apart; no -shm is left of them.
inline std::vector<fs::path> keptAside(const fs::path& store) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(store.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(store.filename().string() + ".damaged-", 0) != 0) continue;
        EXPECT_FALSE(name.ends_with("-shm")) << name;
        if (!name.ends_with("-wal") && !name.ends_with("-shm")) out.push_back(entry.path());
    }
    return out;
}

// The messages a store holds, by id.
inline std::set<std::string> idsOf(const kit::ChatStore& store, const std::string& chatter) {
    std::set<std::string> ids;
    for (const auto& message : store.messagesBefore(chatter, INT64_MAX, 1000000))
        ids.insert(message->messageId);
    return ids;
}

}  // namespace testsupport::chatstore
