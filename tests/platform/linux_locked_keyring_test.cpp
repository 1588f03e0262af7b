// A locked collection in a private keyring: every command fails at once instead of asking
// the user to unlock it. Run by private_keyring.sh, since locking cannot be undone here.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "core/app/secrets.h"
#include "platform/linux/linux_secret_store.h"

namespace pindle {
namespace {

// The account attribute under which the store files the key.
const std::string kAsr = "asr_api_key";

TEST(LockedKeyring, CommandsFailWithoutAPromptAndChangeNothing) {
    auto store = make_linux_secret_store();
    // The earlier key gives the item that the search at the end must still find after the failed
    // commands.
    ASSERT_TRUE(set_secret(*store, kAsr, "earlier-key"));

    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_TRUE(service) << error->message;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(collection) << (error ? error->message : "no default collection");
    GList* objects = g_list_append(nullptr, collection);
    // The return value counts the objects locked, so 1 means the default collection is now locked.
    ASSERT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1)
        << (error ? error->message : "");
    g_list_free(objects);

    const std::string locked = "the collection holding the key is locked";
    EXPECT_EQ(set_secret(*store, kAsr, "new-key").error(), "failed to save secret: " + locked);
    EXPECT_EQ(set_secret(*store, "polish_api_key", "new-key").error(),
              "failed to save secret: " + locked);
    EXPECT_EQ(get_secret_status(*store, kAsr).error(), "failed to read secret status: " + locked);
    EXPECT_EQ(clear_secret(*store, kAsr).error(), "failed to clear secret: " + locked);
    // Saving an empty value clears the key, so it fails with the clear message, not the save
    // message.
    EXPECT_EQ(set_secret(*store, kAsr, "").error(), "failed to clear secret: " + locked);
    // An account with no item reads as absent without any error, even while the collection is
    // locked.
    EXPECT_EQ(serialize_secret_status(get_secret_status(*store, "polish_api_key").value()),
              R"({"exists":false,"masked":""})");

    // Still there: the item stays listed while its collection is locked.
    GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(query, (gpointer) "account", (gpointer) kAsr.c_str());
    // The query has only the account and no service attribute; SECRET_SEARCH_ALL also lists locked
    // items without unlocking them.
    GList* found = secret_service_search_sync(service, nullptr, query, SECRET_SEARCH_ALL, nullptr,
                                              &error);
    g_hash_table_unref(query);
    EXPECT_EQ(g_list_length(found), 1u);
    // Frees the list and drops each found item, then drops the collection and service references
    // taken above.
    g_list_free_full(found, g_object_unref);
    g_object_unref(collection);
    g_object_unref(service);
}

}  // namespace
}  // namespace pindle
