/*
 * Checks how the inventory code reads a player's weapon slots out of host memory and answers
 * questions about what it read. InventoryTest maps one page for the player record and one for the
 * page holding HostCheatInfiniteAmmo in a fake memory, and installs that memory and
 * AmmoValueRoutines into CurrentPorts. TearDown fails the test on any stray memory access or on
 * any routine call other than UnlimitedAmmoValue, then restores the saved ports. ReadSlotEntry,
 * IsOutOfAmmo, IsSelectable and TakeSnapshot run against that memory. The InventoryQueries tests
 * build snapshots directly with Held and With and need no ports at all.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "host/host_addresses.h"
#include "host/ports.h"
#include "tests/fakes/fake_host_memory.h"
#include "weapons/inventory.h"

namespace keldor {
namespace {

// Protection passed to every Map call in SetUp, so both mapped pages accept reads and writes.
constexpr std::uint32_t kPageReadWrite = 0x04;

// Only the unlimited-ammunition value is asked of the game here; the rest must stay unused.
class AmmoValueRoutines final : public HostRoutines {
public:
    // What UnlimitedAmmoValue hands back; each case of the unlimited-ammunition test sets it
    // before taking a snapshot.
    float value = 0.0f;
    // Counts UnlimitedAmmoValue calls, so a test can tell whether a set cheat flag made the call
    // unnecessary.
    int valueCalls = 0;
    // Bumped by every other override; TearDown requires it to stay zero.
    int otherCalls = 0;

    float UnlimitedAmmoValue() override {
        ++valueCalls;
        return value;
    }
    // The comma operator counts the call and still returns zero, so an unexpected call is recorded
    // without the inventory code seeing a real address.
    HostAddr FindPlayer(std::int32_t) override { return ++otherCalls, 0; }
    HostAddr FindPad(std::int32_t) override { return ++otherCalls, 0; }
    std::uint8_t PadBusy(HostAddr) override { return ++otherCalls, 0; }
    void SetWeaponSlot(HostAddr, std::int32_t) override { ++otherCalls; }
    std::uint8_t SlowMotionVeto() override { return ++otherCalls, 0; }
    void PrintString(float, float, HostAddr) override { ++otherCalls; }
    void RenderFontBuffer() override { ++otherCalls; }
    void DrawStarRow() override { ++otherCalls; }
    float StarRowY(std::uint8_t, float, std::int32_t) override { return ++otherCalls, 0.0f; }
    std::uint8_t CallThiscallByte(HostAddr, HostAddr) override { return ++otherCalls, 0; }
    std::uint32_t CallThiscall1(HostAddr, HostAddr, std::uint32_t) override {
        return ++otherCalls, 0;
    }
};

}  // namespace

// googletest calls this to print a WeaponEntry in failure messages, so a mismatch shows all five
// fields instead of raw bytes.
void PrintTo(const WeaponEntry& e, std::ostream* os) {
    *os << "{slot " << e.slot << ", id " << e.weaponId << ", loaded " << e.loaded << ", total "
        << e.total << ", " << (e.available ? "available" : "unavailable") << "}";
}

namespace {

// Value-initialised entry; rejected slots, mismatched ids and out-of-range indices are all
// expected to read back exactly equal to it.
const WeaponEntry kEmpty{};

class InventoryTest : public ::testing::Test {
protected:
    // Page-aligned, so the single 0x1000-byte page SetUp maps here begins at the record; every
    // slot and currentSlot offset the tests write must land inside that page.
    static constexpr HostAddr kPlayer = 0x01A00000;

    void SetUp() override {
        // Saved before any port is replaced, so TearDown can put back whatever the surrounding
        // process had installed.
        saved_ = CurrentPorts();
        memory_.Map(kPlayer, 0x1000, kPageReadWrite);
        // Masking with ~0xFFF rounds the flag's address down to its page start, so the mapped page
        // covers the flag wherever it sits within that page.
        memory_.Map(HostCheatInfiniteAmmo & ~0xFFFu, 0x1000, kPageReadWrite);
        CurrentPorts().memory = &memory_;
        CurrentPorts().routines = &routines_;
    }
    void TearDown() override {
        EXPECT_EQ(memory_.StrayAccesses(), 0);
        EXPECT_EQ(routines_.otherCalls, 0);
        // Restoring last keeps later code from reaching this fixture's memory and routines through
        // the ports after the fixture is destroyed.
        CurrentPorts() = saved_;
    }

    void PutSlot(std::int32_t slot, std::int32_t id, std::uint32_t clip, std::uint32_t total) {
        // The slot index is cast to unsigned only after the caller chose it; the tests pass 0..12
        // here, never the out-of-range indices.
        const HostAddr record = PlayerRecord::Slot(kPlayer, static_cast<std::uint32_t>(slot));
        memory_.Put(record + offsetof(HostWeaponSlot, type), id);
        memory_.Put(record + offsetof(HostWeaponSlot, clip), clip);
        memory_.Put(record + offsetof(HostWeaponSlot, total), total);
    }
    // Game slots hold type 0 (fists) when nothing else is there; start from a bare player.
    void ClearSlots() {
        // Writes id -1, which ReadSlotEntry rejects as a negative id, so every cleared slot reads
        // as kEmpty; writing 0 would instead give each slot fists.
        for (std::int32_t slot = 0; slot < kHostSlotCount; ++slot) PutSlot(slot, -1, 0, 0);
    }
    // currentSlot is a single byte in the player record, which is why the clamping test can write
    // values up to 255.
    void PutCurrentSlot(std::uint8_t slot) { memory_.Put(kPlayer + PlayerRecord::currentSlot, slot); }
    void PutUnlimitedFlag(std::uint8_t flag) { memory_.Put(HostCheatInfiniteAmmo, flag); }

    fakes::FakeHostMemory memory_;
    AmmoValueRoutines routines_;
    Ports saved_;
};

// ---- ReadSlotEntry ---------------------------------------------------------------------

struct SlotCase {
    const char* what;
    std::int32_t slot;
    std::int32_t id;
    std::uint32_t clip;
    std::uint32_t total;
    // The entry ReadSlotEntry must return after only this case's slot is written over a cleared
    // player.
    WeaponEntry expected;
};

TEST_F(InventoryTest, ReadSlotEntryFollowsTheCatalogue) {
    // The cases trace the rules: an id must belong to its slot (22 in slot 3 is empty); negative,
    // out-of-range and blank-row ids are empty; loaded is capped at total, so clip 30 with total
    // 12 reads 12, and 0xFFFFFFFF with total 5 reads 5, which a signed compare would leave as -1;
    // a weapon that uses ammunition with nothing left is unavailable, while bat, flowers and
    // parachute stay available at zero.
    const SlotCase cases[] = {
        {"pistol in its slot", 2, 22, 17, 102, {2, 22, 17, 102, true}},
        {"pistol in the shotgun slot", 3, 22, 17, 102, kEmpty},
        {"negative id", 0, -1, 0, 0, kEmpty},
        {"most negative id", 0, INT_MIN, 0, 0, kEmpty},
        {"id 47", 7, 47, 5, 5, kEmpty},
        {"blank row id 20", 0, 20, 0, 0, kEmpty},
        {"clip above total", 2, 24, 30, 12, {2, 24, 12, 12, true}},
        {"huge clip compared unsigned", 4, 29, 0xFFFFFFFFu, 5, {4, 29, 5, 5, true}},
        {"pistol without rounds", 2, 23, 0, 0, {2, 23, 0, 0, false}},
        {"camera without shots", 9, 43, 0, 0, {9, 43, 0, 0, false}},
        {"grenades left", 8, 16, 1, 3, {8, 16, 1, 3, true}},
        {"bat needs nothing", 1, 5, 0, 0, {1, 5, 0, 0, true}},
        {"flowers need nothing", 10, 14, 0, 0, {10, 14, 0, 0, true}},
        {"parachute needs nothing", 11, 46, 0, 0, {11, 46, 0, 0, true}},
        {"detonator without charge", 12, 40, 0, 0, {12, 40, 0, 0, false}},
        {"detonator with a charge", 12, 40, 1, 1, {12, 40, 1, 1, true}},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing each time gives every case the same bare player, so no weapon from an earlier
        // case remains.
        ClearSlots();
        PutSlot(c.slot, c.id, c.clip, c.total);
        EXPECT_EQ(ReadSlotEntry(kPlayer, c.slot), c.expected);
    }
}

// Indices one below and one above the valid 0..12 range must both come back as kEmpty.
TEST_F(InventoryTest, ReadSlotEntryOutsideTheThirteenSlotsIsEmpty) {
    ClearSlots();
    EXPECT_EQ(ReadSlotEntry(kPlayer, -1), kEmpty);
    EXPECT_EQ(ReadSlotEntry(kPlayer, 13), kEmpty);
}

// ---- IsOutOfAmmo / IsSelectable ----------------------------------------------------------

TEST_F(InventoryTest, SelectabilityOfSlotContents) {
    // The cases separate the two questions: a pistol or minigun with no rounds is out of
    // ammunition yet still selectable, fists and goggles never run out, a detonator without a
    // charge is not out of ammunition but cannot be selected, and an id in the wrong slot reads as
    // empty and is neither.
    const struct {
        const char* what;
        std::int32_t slot, id;
        std::uint32_t total;
        bool outOfAmmo, selectable;
    } cases[] = {
        {"pistol with rounds", 2, 22, 40, false, true},
        {"pistol without rounds", 2, 22, 0, true, true},
        {"minigun without rounds", 7, 38, 0, true, true},
        {"fists", 0, 0, 0, false, true},
        {"goggles", 11, 44, 0, false, true},
        {"detonator without charge", 12, 40, 0, false, false},
        {"detonator with a charge", 12, 40, 1, false, true},
        {"mismatched slot", 3, 22, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSlots();
        // The clip is always written as 0 here, so only the total decides these answers.
        PutSlot(c.slot, c.id, 0, c.total);
        const WeaponEntry entry = ReadSlotEntry(kPlayer, c.slot);
        EXPECT_EQ(IsOutOfAmmo(entry), c.outOfAmmo);
        EXPECT_EQ(IsSelectable(entry), c.selectable);
    }
}

// ---- TakeSnapshot -------------------------------------------------------------------------

TEST_F(InventoryTest, SnapshotReadsEverySlotIntoItsPlace) {
    ClearSlots();
    PutSlot(0, 0, 0, 0);
    PutSlot(2, 24, 7, 21);
    // Expected back as kEmpty in the loop below, like every slot nothing was written to.
    PutSlot(3, 22, 10, 10);  // wrong slot for a pistol
    PutSlot(12, 40, 0, 0);
    PutCurrentSlot(2);

    InventorySnapshot snapshot;
    // Leftovers of an earlier frame must all be overwritten.
    for (auto& entry : snapshot.entries) entry = WeaponEntry{5, 5, 1, 1, true};
    // Every entry must be replaced, including those of slots cleared to id -1, which must come
    // back as kEmpty rather than keep the leftover {5, 5, 1, 1, true}.
    TakeSnapshot(kPlayer, snapshot);

    for (std::int32_t slot = 0; slot < kHostSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        const WeaponEntry& got = snapshot.entries[static_cast<std::size_t>(slot)];
        switch (slot) {
            // Fists read as available with zero counts.
            case 0: EXPECT_EQ(got, (WeaponEntry{0, 0, 0, 0, true})); break;
            case 2: EXPECT_EQ(got, (WeaponEntry{2, 24, 7, 21, true})); break;
            // The detonator with no charge is still listed, only marked unavailable.
            case 12: EXPECT_EQ(got, (WeaponEntry{12, 40, 0, 0, false})); break;
            default: EXPECT_EQ(got, kEmpty);
        }
    }
    // The byte written by PutCurrentSlot comes through as an int32.
    EXPECT_EQ(snapshot.currentSlot, 2);
}

TEST_F(InventoryTest, CurrentSlotIsClampedToTheLastSlot) {
    const struct {
        std::uint8_t byte;
        std::int32_t expected;
    } cases[] = {{0, 0}, {7, 7}, {12, 12}, {13, 12}, {200, 12}, {255, 12}};
    // Cleared once only, since the cases change nothing but the current-slot byte.
    ClearSlots();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        PutCurrentSlot(c.byte);
        InventorySnapshot snapshot;
        TakeSnapshot(kPlayer, snapshot);
        EXPECT_EQ(snapshot.currentSlot, c.expected);
    }
}

// Any nonzero flag answers alone; otherwise the game value must be at least 100, so 99.9 is
// limited and exactly 100 unlimited. NaN fails that comparison and counts as limited, as does
// negative infinity, while positive infinity counts as unlimited.
TEST_F(InventoryTest, UnlimitedAmmoFromTheCheatFlagOrTheGameValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        std::uint8_t flag;
        float value;
        bool unlimited;
        int routineCalls;
    } cases[] = {
        // The flag answers on its own; the routine would say "limited" and is not asked.
        {"flag set", 1, 0.0f, true, 0},
        {"flag 0xFF", 0xFF, nan, true, 0},
        {"just below", 0, 99.9f, false, 1},
        {"exactly 100", 0, 100.0f, true, 1},
        {"above", 0, 250.0f, true, 1},
        {"zero", 0, 0.0f, false, 1},
        {"not a number", 0, nan, false, 1},
        {"negative infinity", 0, -inf, false, 1},
        {"infinity", 0, inf, true, 1},
    };
    ClearSlots();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutUnlimitedFlag(c.flag);
        routines_.value = c.value;
        // Reset per case, so routineCalls counts only the calls made by this case's single
        // snapshot.
        routines_.valueCalls = 0;
        InventorySnapshot snapshot;
        snapshot.unlimitedAmmo = !c.unlimited;  // must be overwritten either way
        TakeSnapshot(kPlayer, snapshot);
        EXPECT_EQ(snapshot.unlimitedAmmo, c.unlimited);
        EXPECT_EQ(routines_.valueCalls, c.routineCalls);
    }
}

// ---- Queries on a snapshot ---------------------------------------------------------------

WeaponEntry Held(std::int32_t slot, std::int32_t id, std::uint32_t total = 0,
                 bool available = true) {
    // loaded is always 0, so the queries below are judged only by slot, id, total and
    // availability.
    return WeaponEntry{slot, id, 0, total, available};
}

InventorySnapshot With(std::initializer_list<WeaponEntry> entries) {
    InventorySnapshot snapshot;
    // Each entry lands at the index of its own slot whatever its place in the list, and a later
    // entry for the same slot replaces an earlier one.
    for (const WeaponEntry& e : entries) snapshot.entries[static_cast<std::size_t>(e.slot)] = e;
    return snapshot;
}

const WeaponEntry kFists = Held(0, 0);
const WeaponEntry kBat = Held(1, 5);
const WeaponEntry kFlowers = Held(10, 14);
const WeaponEntry kPistol = Held(2, 22, 34);
const WeaponEntry kSprayCan = Held(9, 41, 500);
const WeaponEntry kParachute = Held(11, 46);

TEST(InventoryQueries, CategoryListsAreInGameSlotOrder) {
    const InventorySnapshot snapshot =
        With({kFlowers, kPistol, kBat, kFists, kSprayCan, kParachute, Held(4, 32, 60)});

    const CategoryList melee = ListCategory(snapshot, WeaponCategory::Melee);
    ASSERT_EQ(melee.count, 3);
    // Fists, bat and flowers sit in slots 0, 1 and 10, so that is the order expected.
    EXPECT_EQ(melee.entries[0], kFists);
    EXPECT_EQ(melee.entries[1], kBat);
    EXPECT_EQ(melee.entries[2], kFlowers);

    const CategoryList tools = ListCategory(snapshot, WeaponCategory::Tools);
    ASSERT_EQ(tools.count, 2);
    EXPECT_EQ(tools.entries[0], kSprayCan);
    EXPECT_EQ(tools.entries[1], kParachute);
    // Positions past count read as kEmpty.
    EXPECT_EQ(tools.entries[2], kEmpty);

    EXPECT_EQ(ListCategory(snapshot, WeaponCategory::Smgs).count, 1);  // the Tec-9
    EXPECT_EQ(ListCategory(snapshot, WeaponCategory::AssaultRifles).count, 0);
    // None lists nothing, even though the snapshot holds weapons.
    EXPECT_EQ(ListCategory(snapshot, WeaponCategory::None).count, 0);
}

TEST(InventoryQueries, PickPrefersTheWeaponInHandThenTheHighestAvailableSlot) {
    const InventorySnapshot melee = With({kFists, kBat, kFlowers, kPistol});
    const struct {
        const char* what;
        const InventorySnapshot& snapshot;
        WeaponCategory category;
        std::int32_t currentSlot;
        WeaponEntry expected;
    } cases[] = {
        {"bat in hand", melee, WeaponCategory::Melee, 1, kBat},
        {"fists in hand", melee, WeaponCategory::Melee, 0, kFists},
        {"pistol in hand", melee, WeaponCategory::Melee, 2, kFlowers},
        {"pistol category", melee, WeaponCategory::Pistols, 0, kPistol},
        {"nothing carried", melee, WeaponCategory::Rifles, 6, kEmpty},
        {"no category", melee, WeaponCategory::None, 0, kEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PickCategoryWeapon(c.snapshot, c.category, c.currentSlot), c.expected);
    }
}

TEST(InventoryQueries, PickFallsBackOnUnavailableWeapons) {
    const WeaponEntry noGrenades = Held(8, 16, 0, false);
    const WeaponEntry detonator = Held(12, 40, 1, true);
    const WeaponEntry deadDetonator = Held(12, 40, 0, false);
    const WeaponEntry emptyPistol = Held(2, 22, 0, false);

    // Held but unusable: the available detonator wins over the weapon in hand.
    EXPECT_EQ(PickCategoryWeapon(With({noGrenades, detonator}), WeaponCategory::Explosives, 8),
              detonator);
    // Nothing available: the first listed, even out of ammo.
    EXPECT_EQ(PickCategoryWeapon(With({noGrenades, deadDetonator}), WeaponCategory::Explosives, 12),
              noGrenades);
    // A lone unavailable weapon is still returned instead of kEmpty.
    EXPECT_EQ(PickCategoryWeapon(With({emptyPistol}), WeaponCategory::Pistols, 0), emptyPistol);
}

TEST(InventoryQueries, CurrentEntryOfTakesTheFreshCountsOrNothing) {
    const InventorySnapshot snapshot = With({Held(2, 22, 50), kFists});
    const struct {
        const char* what;
        WeaponEntry selected;
        WeaponEntry expected;
    } cases[] = {
        {"same weapon, old counts", Held(2, 22, 10), Held(2, 22, 50)},
        {"other pistol now in the slot", Held(2, 24, 10), kEmpty},
        {"slot emptied", Held(1, 5), kEmpty},
        {"empty selection", kEmpty, kEmpty},
        {"no slot", WeaponEntry{-1, 22, 0, 50, true}, kEmpty},
        {"slot past the last", WeaponEntry{13, 22, 0, 50, true}, kEmpty},
        {"no weapon in a held slot", WeaponEntry{0, -1, 0, 0, false}, kEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CurrentEntryOf(c.selected, snapshot), c.expected);
    }
}

TEST(InventoryQueries, StepCyclesWithWrapAround) {
    const InventorySnapshot snapshot = With({kFists, kBat, kFlowers, kPistol});
    const WeaponEntry knife = Held(1, 4);        // not carried: the bat holds slot 1
    const WeaponEntry fistsElsewhere = Held(1, 0);  // same id, other slot: not the same
    const struct {
        const char* what;
        WeaponEntry from;
        std::int32_t step;
        WeaponEntry expected;
    } cases[] = {
        {"first forward", kFists, +1, kBat},
        {"middle forward", kBat, +1, kFlowers},
        {"last forward wraps", kFlowers, +1, kFists},
        {"first back wraps", kFists, -1, kFlowers},
        {"middle back", kBat, -1, kFists},
        {"unlisted forward", knife, +1, kFists},
        {"unlisted back", knife, -1, kFlowers},
        {"empty forward", kEmpty, +1, kFists},
        {"empty back", kEmpty, -1, kFlowers},
        {"slot must match too", fistsElsewhere, +1, kFists},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WeaponCategory category = WeaponCategory::Melee;
        WeaponEntry entry = c.from;
        StepInCategory(category, entry, snapshot, c.step);
        // Stepping inside a category never changes the category itself.
        EXPECT_EQ(category, WeaponCategory::Melee);
        EXPECT_EQ(entry, c.expected);
    }
}

// Unlike PickCategoryWeapon, stepping does not skip unavailable weapons.
TEST(InventoryQueries, StepLandsOnUnavailableWeaponsToo) {
    const WeaponEntry noGrenades = Held(8, 16, 0, false);
    const WeaponEntry detonator = Held(12, 40, 0, false);
    WeaponCategory category = WeaponCategory::Explosives;
    WeaponEntry entry = noGrenades;
    StepInCategory(category, entry, With({noGrenades, detonator}), +1);
    EXPECT_EQ(entry, detonator);
}

TEST(InventoryQueries, StepWithoutACategoryCyclesTheTools) {
    const InventorySnapshot snapshot = With({kFists, kSprayCan, kParachute});
    {
        WeaponCategory category = WeaponCategory::None;
        WeaponEntry entry = kEmpty;
        StepInCategory(category, entry, snapshot, +1);
        // A step with no category moves into Tools; forward from nothing lands on the spray can in
        // slot 9.
        EXPECT_EQ(category, WeaponCategory::Tools);
        EXPECT_EQ(entry, kSprayCan);
    }
    {
        WeaponCategory category = WeaponCategory::None;
        WeaponEntry entry = kFists;  // the centre showed the weapon in hand
        // The fists are not a tool, so backward from them starts at the last tool, the parachute
        // in slot 11.
        StepInCategory(category, entry, snapshot, -1);
        EXPECT_EQ(category, WeaponCategory::Tools);
        EXPECT_EQ(entry, kParachute);
    }
}

TEST(InventoryQueries, StepInACategoryWithNothingCarriedEmptiesTheEntry) {
    const InventorySnapshot snapshot = With({kFists, kPistol});
    {
        WeaponCategory category = WeaponCategory::None;
        WeaponEntry entry = kFists;
        // No tool is carried, so the category still becomes Tools but the entry is emptied.
        StepInCategory(category, entry, snapshot, +1);
        EXPECT_EQ(category, WeaponCategory::Tools);
        EXPECT_EQ(entry, kEmpty);
    }
    {
        // The shotgun was sold meanwhile: the category stays, the stale entry goes.
        WeaponCategory category = WeaponCategory::Shotguns;
        WeaponEntry entry = Held(3, 25, 8);
        StepInCategory(category, entry, snapshot, -1);
        EXPECT_EQ(category, WeaponCategory::Shotguns);
        EXPECT_EQ(entry, kEmpty);
    }
}

}  // namespace
}  // namespace keldor
