// Owner-managed lifetime of components.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "image/Component.h"

using namespace effects;

namespace {

// Appends its Id to the log when destroyed, making the order and number of frees visible. The log
// is borrowed and must outlive the object.
class TTracked : public TComponent {
public:
    TTracked(TComponent* AOwner, std::vector<int>* Log, int Id)
        : TComponent(AOwner), FLog(Log), FId(Id) {}
    ~TTracked() override { FLog->push_back(FId); }

private:
    std::vector<int>* FLog;
    int FId;
};

} // namespace

TEST(Component, OwnerFreesWhatItOwns) {
    std::vector<int> Freed;
    auto* Owner = new TTracked(nullptr, &Freed, 0);
    auto* A = new TTracked(Owner, &Freed, 1);
    new TTracked(Owner, &Freed, 2);
    new TTracked(A, &Freed, 3); // owned by A, freed with it
    EXPECT_EQ(Owner->ComponentCount(), 2);
    EXPECT_EQ(Owner->Components(0), A);
    EXPECT_EQ(A->Owner(), Owner);
    delete Owner;
    EXPECT_EQ(Freed.size(), 4u);
    // The owner logs first because its destructor body runs before the TComponent destructor,
    // which frees the owned components.
    EXPECT_EQ(Freed.front(), 0);
    EXPECT_NE(std::find(Freed.begin(), Freed.end(), 3), Freed.end());
}

TEST(Component, FreedFirstLeavesItsOwnersList) {
    std::vector<int> Freed;
    // Declared after Freed, so it is destroyed first, while the log still exists.
    TTracked Owner(nullptr, &Freed, 0);
    auto* A = new TTracked(&Owner, &Freed, 1);
    auto* B = new TTracked(&Owner, &Freed, 2);
    // Must take A off the owner's list, or the owner would delete it again.
    delete A;
    ASSERT_EQ(Owner.ComponentCount(), 1);
    EXPECT_EQ(Owner.Components(0), B);
    EXPECT_EQ(Freed, std::vector<int>{1});
    // The owner's end frees B only, once.
}

TEST(Component, WithoutOwner) {
    TComponent C(nullptr);
    EXPECT_EQ(C.Owner(), nullptr);
    EXPECT_EQ(C.ComponentCount(), 0);
}
