// The EEPROM data of the phone, kept as numbered text entries of the
// configuration store: plain entry access, getters and setters of the
// well-known entries, the model number and backlight level A.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <configdata.h>

#include "core/export.h"
#include "core/guard.h"
#include "core/log.h"
#include "tovan/eeprom.h"

namespace {

// Every value is read into a buffer of this size.
constexpr int kValueSize = 32;

constexpr int kFactoryTestRequest = 14;
constexpr int kTesterIPAddr = 19;
constexpr int kTesteeIPAddr = 20;
constexpr int kTscXVec = 21;
constexpr int kTscYVec = 22;
constexpr int kPTI = 108;
constexpr int kModelNum = 207;  // MODEL_NUM
constexpr int kHwVer = 208;
constexpr int kGenVer = 209;
constexpr int kBtDevAddr = 212;
constexpr int kBackliteLvl = 293;  // NM_BKLITE_LVL

constexpr unsigned kModelUnread = 0xDEAD;
constexpr int kDefaultLevelA = 6;

// A stored model value begins with one of these strings; the first that
// matches names the model. Names in place, so the table needs no relocation.
struct Model {
    char name[6];
    uint8_t number;
};
constexpr Model kModels[] = {
    {"RA10", 9},  {"RA20", 4},  {"RB30", 11}, {"RB40", 16},  {"RB50", 12},
    {"RB60", 14}, {"RB70", 15}, {"RB80", 13}, {"KXM10", 17}, {"KXM20", 17},
};

consteval bool models_are_sound()
{
    for (size_t a = 0; a < std::size(kModels); ++a) {
        std::string_view name = kModels[a].name;
        unsigned n = kModels[a].number;
        // A known model has a number other than "none" and "not read yet".
        if (name.empty() || !(n == 4 || n == 9 || (n >= 11 && n <= 17))) return false;
        // A name that begins with an earlier one could never match.
        for (size_t b = 0; b < a; ++b)
            if (name.starts_with(kModels[b].name)) return false;
    }
    return true;
}
static_assert(models_are_sound());
static_assert(std::size(kModels) == 10);

// The model number found, or kModelUnread until the store gave a known one.
unsigned g_model = kModelUnread;
pthread_mutex_t g_modelMutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

TOVAN_EXPORT int EepromInit(void) { return 0; }

TOVAN_EXPORT int EepromGetEntry2(int entry, char *value, int size)
{
    TOVAN_CANCEL_GUARD();
    return ConfigData_Read(entry, value, static_cast<size_t>(size));
}

TOVAN_EXPORT int EepromGetEntry(int entry, char *value) { return EepromGetEntry2(entry, value, kValueSize); }

TOVAN_EXPORT int EepromGetEntryLength(int entry, unsigned int *length)
{
    if (length == nullptr) {
        TOVAN_LOG("Value of length is NULL\n");
        return -1;
    }
    char value[kValueSize];
    int rc;
    {
        TOVAN_CANCEL_GUARD();
        rc = ConfigData_Read(entry, value, sizeof value);
    }
    if (rc < 0) return rc;
    *length = static_cast<unsigned>(strnlen(value, sizeof value));
    return 0;
}

TOVAN_EXPORT int EepromSetEntry(int entry, const char *value)
{
    TOVAN_CANCEL_GUARD();
    return ConfigData_WriteCommit(entry, value);
}

TOVAN_EXPORT unsigned int ModelType(void)
{
    char value[kValueSize] = {};
    TOVAN_MODULE_GUARD(g_modelMutex);
    if (g_model != kModelUnread) return g_model;
    if (ConfigData_Read(kModelNum, value, sizeof value) < 0) return 0;
    for (const Model &model : kModels)
        if (strncmp(value, model.name, strlen(model.name)) == 0) return g_model = model.number;
    TOVAN_LOG("Unknown value for MODEL_NUM \"%s\"\n", value);
    return 0;
}

TOVAN_EXPORT int EepromBacklight_LvlA_Get(void)
{
    char value[kValueSize];
    {
        TOVAN_CANCEL_GUARD();
        if (ConfigData_Read(kBackliteLvl, value, sizeof value) < 0) return kDefaultLevelA;
    }
    if (value[0] >= '0' && value[0] <= '7') return value[0] - '0';
    TOVAN_LOG("Unknown value for NM_BKLITE_LVL \"%s\"\n", value);
    return kDefaultLevelA;
}

// The well-known entries: one store access each, with a 32-byte buffer.
TOVAN_EXPORT int EepromGetModel(char *value) { return EepromGetEntry2(kModelNum, value, kValueSize); }
TOVAN_EXPORT int EepromGetHwVer(char *value) { return EepromGetEntry2(kHwVer, value, kValueSize); }
TOVAN_EXPORT int EepromGetGenVer(char *value) { return EepromGetEntry2(kGenVer, value, kValueSize); }
TOVAN_EXPORT int EepromGetPTI(char *value) { return EepromGetEntry2(kPTI, value, kValueSize); }
TOVAN_EXPORT int EepromGetFactoryTestRequest(char *value)
{
    return EepromGetEntry2(kFactoryTestRequest, value, kValueSize);
}
TOVAN_EXPORT int EepromGetTesterIPAddr(char *value) { return EepromGetEntry2(kTesterIPAddr, value, kValueSize); }
TOVAN_EXPORT int EepromGetTesteeIPAddr(char *value) { return EepromGetEntry2(kTesteeIPAddr, value, kValueSize); }
TOVAN_EXPORT int EepromGetBtDevAddr(char *value) { return EepromGetEntry2(kBtDevAddr, value, kValueSize); }
TOVAN_EXPORT int EepromGetTscXVec(char *value) { return EepromGetEntry2(kTscXVec, value, kValueSize); }
TOVAN_EXPORT int EepromSetTscXVec(const char *value) { return EepromSetEntry(kTscXVec, value); }
TOVAN_EXPORT int EepromGetTscYVec(char *value) { return EepromGetEntry2(kTscYVec, value, kValueSize); }
TOVAN_EXPORT int EepromSetTscYVec(const char *value) { return EepromSetEntry(kTscYVec, value); }
