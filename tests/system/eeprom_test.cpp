// The EEPROM entries: plain entry access, the well-known entries, the model
// number with its cache, backlight level A, and cancellation around every
// store call.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "phone_test.h"
#include "tovan/eeprom.h"

using namespace tovansim;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Where the phone keeps the committed entries, one "number=value" line for each. Tests look here
// when they must see what was really stored and not only what a call returned.
constexpr char kStore[] = "/TovanDir/config/configdata";

// Builds the expected log line of a message from drvEEPROM.cpp, so the tests name only the
// function and its text.
std::string line(std::string_view function, std::string_view message)
{
    return lib_line(function, "drvEEPROM.cpp", message);
}

// Spells a store call as the phone records it: the function, a space and the entry number. Entry
// 207 gives "ConfigData_Read 207".
std::string read_of(int entry) { return "ConfigData_Read " + std::to_string(entry); }
std::string write_of(int entry) { return "ConfigData_WriteCommit " + std::to_string(entry); }

// The fixture behind the tests here. A test lays out the store, calls boot() and then reaches the
// library's functions through lib. The phone's records, filtered by store_calls(), show how often
// and for which entry the library went to the store.
class EepromTest : public PhoneTest {
protected:
    // Asks the library each time and keeps nothing, so an answer that costs no store call comes
    // from the library's own cache.
    unsigned model() { return TOVAN_FN(*lib, ModelType)(); }
    // The entries of the guarded calls' cases.
    void give_entries()
    {
        // The values fix the results expected in kGuarded: "v3" has length 2, "5" is level 5 and
        // "RB80" is model 13.
        phone.store(208, "v3");
        phone.store(293, "5");
        phone.store(207, "RB80");
    }
    // The store calls since the records were cleared.
    std::vector<std::string> store_calls() const
    {
        // Keeps the order of the calls and leaves out other platform functions, so a test can
        // state the exact list of store calls.
        std::vector<std::string> calls;
        for (auto &call : phone.platform_calls())
            if (call.starts_with("ConfigData_")) calls.push_back(call);
        return calls;
    }
};

// ---- The model number ----

struct ModelCase {
    const char *stored;
    unsigned number;
};
// GoogleTest finds this by its name and uses it in failure messages; without it a case would be
// shown as raw bytes.
void PrintTo(const ModelCase &c, std::ostream *os) { *os << '"' << c.stored << "\" " << c.number; }

// The last row shows that a known name at the beginning is enough: "RB60-2 rev C" counts as RB60
// and gives 14.
const ModelCase kModels[] = {
    {"RA10", 9},       {"RA20", 4},     {"RB30", 11},  {"RB40", 16},  {"RB50", 12},
    {"RB60", 14},      {"RB70", 15},    {"RB80", 13},  {"KXM10", 17}, {"KXM20", 17},
    {"RB30x", 11},     {"RB60-2 rev C", 14}, {"KXM10KXM20", 17},
};

class ModelTest : public EepromTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelTest, StoredStringNamesTheModelOnce)
{
    phone.store(207, GetParam().stored);
    boot();
    EXPECT_EQ(model(), GetParam().number);
    // Asked again on purpose: the same answer with a single read in the list below means that the
    // second one came from the cache.
    EXPECT_EQ(model(), GetParam().number);
    EXPECT_THAT(store_calls(), ElementsAre(read_of(207)));
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Eeprom, ModelTest, ::testing::ValuesIn(kModels));

// Near misses of the known names: one cut short, one in lower case, one with a space in front, one
// with an unlisted number. They show that the match is exact in case and starts at the first
// character.
const char *const kUnknown[] = {"TVX600", "RB3", "rb30", " RB30", "RB90", "KXM1", ""};

class UnknownModelTest : public EepromTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(UnknownModelTest, IsLoggedAndReadAgain)
{
    phone.store(207, GetParam());
    boot();
    const std::string message = line("ModelType", std::string("Unknown value for MODEL_NUM \"") + GetParam() + "\"\n");
    EXPECT_EQ(model(), 0u);
    EXPECT_EQ(model(), 0u);
    // Two calls give two messages and two reads. An unknown model is not cached, so a store that
    // is put right later is noticed without a restart.
    EXPECT_THAT(phone.log(), ElementsAre(message, message));
    EXPECT_THAT(store_calls(), ElementsAre(read_of(207), read_of(207)));
    // Once the store holds a known model, the next call finds it.
    phone.store(207, "RB50");
    EXPECT_EQ(model(), 12u);
}

INSTANTIATE_TEST_SUITE_P(Eeprom, UnknownModelTest, ::testing::ValuesIn(kUnknown));

TEST_F(EepromTest, ModelFoundIsKeptWhateverTheStoreSaysLater)
{
    phone.store(207, "RA20");
    boot();
    EXPECT_EQ(model(), 4u);
    phone.store(207, "RB80");
    // Drops the first call's read, so that the empty list below speaks of the second call alone.
    phone.clear_records();
    EXPECT_EQ(model(), 4u);
    EXPECT_THAT(store_calls(), IsEmpty());
}

TEST_F(EepromTest, FailedModelReadGivesNoModelSilentlyAndIsReadAgain)
{
    phone.store(207, "RB40");
    boot();
    // Fails one read only. The result is 0 as for an unknown model, but nothing is logged, and the
    // next call reads again and finds RB40.
    phone.platform_result("ConfigData_Read", "207", -EIO, 0, 1);
    EXPECT_EQ(model(), 0u);
    EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_EQ(model(), 16u);
    EXPECT_THAT(store_calls(), ElementsAre(read_of(207), read_of(207)));
}

// A missing entry is treated like a failed read: 0, no message, and nothing kept, so the model
// stored afterwards is found by the next call.
TEST_F(EepromTest, MissingModelEntryGivesNoModel)
{
    boot();
    EXPECT_EQ(model(), 0u);
    EXPECT_THAT(phone.log(), IsEmpty());
    phone.store(207, "RB70");
    EXPECT_EQ(model(), 15u);
}

TEST_F(EepromTest, ConcurrentFirstCallsReadTheStoreOnce)
{
    phone.store(207, "RB30");
    boot();
    // Every read is held, so that callers not kept apart all read.
    phone.delay_call("ConfigData_Read", 20000);
    auto model_type = TOVAN_FN(*lib, ModelType);
    // 99 is no model's number, so a thread that never stored its answer would show. Each thread
    // writes to its own element, and the vector is not resized while they run.
    std::vector<unsigned> found(8, 99);
    std::vector<std::thread> threads;
    for (auto &answer : found) threads.emplace_back([&answer, model_type] { answer = model_type(); });
    for (auto &thread : threads) thread.join();
    EXPECT_THAT(found, Each(11u));
    // Eight callers and one read: the others waited for the first one's answer instead of going to
    // the store themselves.
    EXPECT_THAT(store_calls(), ElementsAre(read_of(207)));
}

// ---- Entries ----

TEST_F(EepromTest, EntryIsReadWithTheCallersSize)
{
    phone.store(19, "192.168.10.20");
    boot();
    char value[32];
    // Filled with 'x' so that the end of the string has to be written by the call and cannot be
    // there by chance.
    memset(value, 'x', sizeof value);
    // The address has 13 characters and needs 14 bytes with its end, so this size just fits. The
    // result counts the characters without the end.
    EXPECT_EQ(TOVAN_FN(*lib, EepromGetEntry2)(19, value, 14), 13);
    EXPECT_STREQ(value, "192.168.10.20");
    // One byte short of the value and its end: the store's own refusal.
    EXPECT_EQ(TOVAN_FN(*lib, EepromGetEntry2)(19, value, 13), -ERANGE);
    EXPECT_EQ(TOVAN_FN(*lib, EepromGetEntry)(19, value), 13);
    EXPECT_STREQ(value, "192.168.10.20");
    EXPECT_EQ(TOVAN_FN(*lib, EepromGetEntry)(23, value), -ENODATA);
    // Refused and missing reads are in the list as well: it is the store that turns them down, not
    // a check made before the call.
    EXPECT_THAT(store_calls(), ElementsAre(read_of(19), read_of(19), read_of(19), read_of(23)));
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(EepromTest, EntryOf32BytesDoesNotFitAnEntryRead)
{
    // 31 characters and the end fill 32 bytes exactly. The next entry, one character longer, needs
    // 33 and is refused with -ERANGE.
    phone.store(108, std::string(31, 'p'));
    phone.store(109, std::string(32, 'q'));
    boot();
    char value[32];
    EXPECT_EQ(TOVAN_FN(*lib, EepromGetEntry)(108, value), 31);
    EXPECT_EQ(std::string(value), std::string(31, 'p'));
    EXPECT_EQ(TOVAN_FN(*lib, EepromGetEntry)(109, value), -ERANGE);
}

TEST_F(EepromTest, EntryIsWrittenAndCommitted)
{
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, EepromSetEntry)(14, "1"), 0);
    EXPECT_THAT(phone.contents(kStore), HasSubstr("14=1\n"));
    // The second write is refused by the store. The caller gets the store's own code, and the
    // value committed before must still be in the file.
    phone.platform_result("ConfigData_WriteCommit", "14", -EROFS, 0, 1);
    EXPECT_EQ(TOVAN_FN(*lib, EepromSetEntry)(14, "0"), -EROFS);
    EXPECT_THAT(phone.contents(kStore), HasSubstr("14=1\n"));
    EXPECT_THAT(store_calls(), ElementsAre(write_of(14), write_of(14)));
    EXPECT_THAT(phone.log(), IsEmpty());
}

struct LengthCase {
    const char *stored;  // nullptr: no such entry
    int result;
    unsigned length;
};
void PrintTo(const LengthCase &c, std::ostream *os) { *os << (c.stored ? c.stored : "(none)") << " " << c.result; }

// On success the call returns 0 and gives the length through the pointer: "RB30" gives 4. On
// failure the length must be left alone, which is why those rows expect the 77 that the test puts
// there first.
const LengthCase kLengths[] = {
    {"", 0, 0}, {"RB30", 0, 4}, {"0123456789012345678901234567890", 0, 31},
    {"01234567890123456789012345678901", -ERANGE, 77}, {nullptr, -ENODATA, 77},
};

class LengthTest : public EepromTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LengthTest, IsTheValuesLengthOrTheStoresResult)
{
    // Another entry keeps a store in being, so the row without a value tests a missing entry and
    // not a missing store.
    phone.store(211, "the store is there");
    if (GetParam().stored != nullptr) phone.store(212, GetParam().stored);
    boot();
    unsigned length = 77;
    EXPECT_EQ(TOVAN_FN(*lib, EepromGetEntryLength)(212, &length), GetParam().result);
    EXPECT_EQ(length, GetParam().length);
    EXPECT_THAT(store_calls(), ElementsAre(read_of(212)));
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Eeprom, LengthTest, ::testing::ValuesIn(kLengths));

TEST_F(EepromTest, LengthWithoutAPointerReadsNothing)
{
    phone.store(212, "00:11:22:33:44:55");
    boot();
    // The pointer is checked before anything else: the result is a plain -1, the call logs why,
    // and the store is never asked.
    EXPECT_EQ(TOVAN_FN(*lib, EepromGetEntryLength)(212, nullptr), -1);
    EXPECT_THAT(phone.log(), ElementsAre(line("EepromGetEntryLength", "Value of length is NULL\n")));
    EXPECT_THAT(store_calls(), IsEmpty());
}

TEST_F(EepromTest, InitDoesNothing)
{
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, EepromInit)(), 0);
    // Looks at all platform calls and not just those to the store, so any work done by the call
    // would show.
    EXPECT_THAT(phone.platform_calls(), IsEmpty());
    EXPECT_THAT(phone.log(), IsEmpty());
}

// ---- The well-known entries ----

struct FixedCase {
    const char *function;
    int entry;
};

const FixedCase kGetters[] = {
    {"EepromGetModel", 207},        {"EepromGetHwVer", 208},        {"EepromGetGenVer", 209},
    {"EepromGetPTI", 108},          {"EepromGetFactoryTestRequest", 14}, {"EepromGetTesterIPAddr", 19},
    {"EepromGetTesteeIPAddr", 20},  {"EepromGetBtDevAddr", 212},    {"EepromGetTscXVec", 21},
    {"EepromGetTscYVec", 22},
};

class GetterTest : public EepromTest, public ::testing::WithParamInterface<FixedCase> {
protected:
    // Looks the function up by the name in the table and calls it with this signature. A function
    // with other parameters must therefore not be added to kGetters.
    int call(char *value) { return lib->fn<int(char *)>(GetParam().function)(value); }
};

TEST_P(GetterTest, ReadsItsEntryInto32Bytes)
{
    // Every entry holds a value of its own, so a wrong entry shows.
    for (const FixedCase &c : kGetters) phone.store(c.entry, "entry " + std::to_string(c.entry));
    // A decoy whose number ends in the same digits. For entry 207 it is 1207, and its line
    // "1207=not this" contains "207=", so a search that ignores where the number begins would find
    // the wrong value.
    phone.store(GetParam().entry + 1000, "not this");
    boot();
    char value[32];
    const std::string expected = "entry " + std::to_string(GetParam().entry);
    // The result is the value's length: "entry 207" gives 9.
    EXPECT_EQ(call(value), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(value), expected);
    // A 31-character value fits, a 32-character one does not.
    phone.store(GetParam().entry, std::string(31, 'v'));
    EXPECT_EQ(call(value), 31);
    phone.store(GetParam().entry, std::string(32, 'v'));
    EXPECT_EQ(call(value), -ERANGE);
    phone.clear_records();
    // The getter must hand on the store's own code unchanged, and the single read in the list
    // shows that it does not try again.
    phone.platform_result("ConfigData_Read", std::to_string(GetParam().entry), -EBADMSG, 0, 1);
    EXPECT_EQ(call(value), -EBADMSG);
    EXPECT_THAT(store_calls(), ElementsAre(read_of(GetParam().entry)));
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Eeprom, GetterTest, ::testing::ValuesIn(kGetters),
                         [](const auto &param_info) { return std::string(param_info.param.function); });

const FixedCase kSetters[] = {{"EepromSetTscXVec", 21}, {"EepromSetTscYVec", 22}};

class SetterTest : public EepromTest, public ::testing::WithParamInterface<FixedCase> {
protected:
    int call(const char *value) { return lib->fn<int(const char *)>(GetParam().function)(value); }
};

TEST_P(SetterTest, WritesItsEntry)
{
    // Both vectors hold a value before the write, so a setter that hit the wrong entry would show.
    // 43 less the entry gives the other one: 22 for 21 and 21 for 22.
    phone.store(21, "x0");
    phone.store(22, "y0");
    boot();
    EXPECT_EQ(call("1 -2 300"), 0);
    char value[32];
    // Read back through the general function: "1 -2 300" has 8 characters.
    EXPECT_EQ(TOVAN_FN(*lib, EepromGetEntry)(GetParam().entry, value), 8);
    EXPECT_STREQ(value, "1 -2 300");
    // The other vector stays.
    EXPECT_EQ(TOVAN_FN(*lib, EepromGetEntry)(43 - GetParam().entry, value), 2);
    phone.platform_result("ConfigData_WriteCommit", std::to_string(GetParam().entry), -ENOSPC, 0, 1);
    EXPECT_EQ(call("4 5 6"), -ENOSPC);
    // The write that failed is listed once, so it reached the store and was not repeated.
    EXPECT_THAT(store_calls(), ElementsAre(write_of(GetParam().entry), read_of(GetParam().entry),
                                           read_of(43 - GetParam().entry), write_of(GetParam().entry)));
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Eeprom, SetterTest, ::testing::ValuesIn(kSetters),
                         [](const auto &param_info) { return std::string(param_info.param.function); });

// ---- Backlight level A ----

struct LevelCase {
    const char *stored;  // nullptr: no such entry
    int level;
    bool logged;
};
void PrintTo(const LevelCase &c, std::ostream *os) { *os << '"' << (c.stored ? c.stored : "(none)") << "\" " << c.level; }

// Only the first character counts: "12" is level 1 and "7abc" is level 7. Digits end at 7, so "8"
// and "9" fall back to 6 with a message, and so does "/", the character just before '0' in ASCII.
// A missing entry gives 6 without a message.
const LevelCase kLevels[] = {
    {"0", 0, false}, {"3", 3, false}, {"6", 6, false}, {"7", 7, false}, {"7abc", 7, false},
    {"12", 1, false}, {"8", 6, true},  {"9", 6, true},  {"", 6, true},   {" 3", 6, true},
    {"/", 6, true},  {nullptr, 6, false},
};

class LevelTest : public EepromTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, IsTheFirstCharacterOrSix)
{
    if (GetParam().stored != nullptr) phone.store(293, GetParam().stored);
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, EepromBacklight_LvlA_Get)(), GetParam().level);
    // The flag also protects the message below: the row without a stored value has it false, so
    // its null pointer is never added to a string.
    if (GetParam().logged)
        EXPECT_THAT(phone.log(), ElementsAre(line("EepromBacklight_LvlA_Get",
                                                  std::string("Unknown value for NM_BKLITE_LVL \"") +
                                                      GetParam().stored + "\"\n")));
    else
        EXPECT_THAT(phone.log(), IsEmpty());
    EXPECT_THAT(store_calls(), ElementsAre(read_of(293)));
}

INSTANTIATE_TEST_SUITE_P(Eeprom, LevelTest, ::testing::ValuesIn(kLevels));

TEST_F(EepromTest, UnreadableLevelIsSixSilently)
{
    phone.store(293, "2");
    boot();
    phone.platform_result("ConfigData_Read", "293", -EIO, 0, 1);
    EXPECT_EQ(TOVAN_FN(*lib, EepromBacklight_LvlA_Get)(), 6);
    EXPECT_THAT(phone.log(), IsEmpty());
    // The fallback is not kept: the next call reads the stored "2". Unlike the model, the level is
    // not cached.
    EXPECT_EQ(TOVAN_FN(*lib, EepromBacklight_LvlA_Get)(), 2);
}

// ---- Cancellation around the store ----

struct GuardedCase {
    GuardedCall guarded;
    const char *store_function;
    int entry;
};
// Prints the name that the messages carry where it differs from the function called, as it does
// for EepromGetHwVer.
void PrintTo(const GuardedCase &c, std::ostream *os)
{
    *os << (c.guarded.logs_as ? c.guarded.logs_as : c.guarded.name) << " " << c.entry;
}

// Each row has a call, the result it must give with the values of give_entries(), and the store
// call that it makes inside its guard. Functions that return a status give 0, the others a length,
// level or model number.
const GuardedCase kGuarded[] = {
    {{"EepromGetEntry2",
      [](Library &lib) {
          char value[32];
          return TOVAN_FN(lib, EepromGetEntry2)(208, value, 32);
      },
      2},
     "ConfigData_Read", 208},
    // A fixed getter's store call is EepromGetEntry2's.
    {{"EepromGetHwVer",
      [](Library &lib) {
          char value[32];
          return TOVAN_FN(lib, EepromGetHwVer)(value);
      },
      2, "EepromGetEntry2"},
     "ConfigData_Read", 208},
    {{"EepromGetEntryLength",
      [](Library &lib) {
          unsigned length;
          return TOVAN_FN(lib, EepromGetEntryLength)(208, &length);
      },
      0},
     "ConfigData_Read", 208},
    {{"EepromSetEntry", [](Library &lib) { return TOVAN_FN(lib, EepromSetEntry)(208, "v4"); }, 0},
     "ConfigData_WriteCommit", 208},
    {{"EepromBacklight_LvlA_Get", [](Library &lib) { return TOVAN_FN(lib, EepromBacklight_LvlA_Get)(); }, 5},
     "ConfigData_Read", 293},
    {{"ModelType", [](Library &lib) { return static_cast<int>(TOVAN_FN(lib, ModelType)()); }, 13},
     "ConfigData_Read", 207},
};

class GuardedTest : public EepromTest, public ::testing::WithParamInterface<GuardedCase> {};

TEST_P(GuardedTest, CancellationIsOffDuringTheStoreCall)
{
    give_entries();
    boot();
    // Holds the store call long enough for the cancel to arrive while the thread is still inside
    // it.
    phone.delay_call(GetParam().store_function, 20000);
    const std::string store_call = std::string(GetParam().store_function) + " " + std::to_string(GetParam().entry);
    // Shared by the test and its thread. It lives on the test's stack, which is sound because the
    // thread is joined before the test ends.
    struct Run {
        Library *lib;
        const GuardedCall *c;
        std::atomic<bool> returned{false};
        // A value that no case expects, so a call that never finished cannot pass for a good one.
        int result = -99;
    } run{lib.get(), &GetParam().guarded};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, nullptr,
                  [](void *arg) -> void * {
                      auto *r = static_cast<Run *>(arg);
                      r->result = r->c->call(*r->lib);
                      r->returned = true;
                      for (;;) {  // until the cancel, which may come after the call
                          // The pending cancel is meant to take effect here, which needs the
                          // guarded call to have turned cancellation on again. Had it stayed off,
                          // this loop would not end and the join below would wait for ever.
                          pthread_testcancel();
                          sched_yield();
                      }
                      return nullptr;
                  },
                  &run),
              0);
    // Cancel while the call is held inside the store.
    while (!::testing::Value(store_calls(), ::testing::Contains(store_call))) std::this_thread::yield();
    // Sent once the store call is in the phone's record, which means the call has begun. A cancel
    // sent earlier could strike before the guard was in place.
    pthread_cancel(thread);
    void *status = nullptr;
    pthread_join(thread, &status);
    // Still false if the thread died within the call, which is what would happen if cancellation
    // were on while the store was at work.
    EXPECT_TRUE(run.returned) << "cancelled inside the store call";
    EXPECT_EQ(run.result, GetParam().guarded.result);
    ASSERT_EQ(status, PTHREAD_CANCELED);
    EXPECT_THAT(phone.log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Eeprom, GuardedTest, ::testing::ValuesIn(kGuarded));

// The store calls run with cancellation off, ModelType's under the model
// lock too: each step's failure is logged and passed over.
std::vector<GuardedCall> guarded_calls(bool locked)
{
    // With locked true this gives ModelType alone, with false all the others, because ModelType
    // has the steps of a lock to fail as well.
    std::vector<GuardedCall> calls;
    for (const GuardedCase &c : kGuarded)
        if ((std::string_view(c.guarded.name) == "ModelType") == locked) calls.push_back(c.guarded);
    return calls;
}

class EepromGuard : public GuardFaultTest<EepromTest> {
protected:
    // Supplies the entries that the calls read, so that their normal results can be expected in
    // spite of the fault.
    void prepare() override { give_entries(); }
};

// Two sets share one fixture: these calls meet the faults of the cancellation guard, while
// ModelType, in the set below, gets the list that goes with its lock.
INSTANTIATE_TEST_SUITE_P(Eeprom, EepromGuard, guard_cases(guarded_calls(false), kCancelGuardFaults), guard_case_name);
INSTANTIATE_TEST_SUITE_P(EepromModel, EepromGuard, guard_cases(guarded_calls(true), kGuardFaults), guard_case_name);

TEST_P(EepromGuard, FailuresAreLoggedUnderTheCallsNameAndPassedOver)
{
    expect_fault_passed_over("drvEEPROM.cpp");
}

TEST_F(EepromTest, OnlyModelTypeTakesALock)
{
    phone.store(208, "v3");
    phone.store(293, "5");
    boot();
    // Armed for the next mutex lock of this thread. It stays armed while the four calls run, so
    // any of them that took a lock would use it up and log the failure.
    phone.fail_call(Call::MutexLock, EINVAL, 1);
    char value[32];
    unsigned length;
    EXPECT_EQ(TOVAN_FN(*lib, EepromGetEntry2)(208, value, 32), 2);
    EXPECT_EQ(TOVAN_FN(*lib, EepromGetEntryLength)(208, &length), 0);
    EXPECT_EQ(TOVAN_FN(*lib, EepromSetEntry)(208, "v4"), 0);
    EXPECT_EQ(TOVAN_FN(*lib, EepromBacklight_LvlA_Get)(), 5);
    EXPECT_THAT(phone.log(), IsEmpty());
    pthread_mutex_t other = PTHREAD_MUTEX_INITIALIZER;
    EXPECT_EQ(pthread_mutex_lock(&other), EINVAL);  // the armed fault was never reached
}

}  // namespace
