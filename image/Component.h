// Owner-managed lifetime: an owner frees the components it owns.
#pragma once

#include <vector>

namespace effects {

// A component joins its owner's list when constructed; its destructor deletes what it still owns
// before leaving that list, so owned components must be created with new.
class TComponent {
public:
    explicit TComponent(TComponent* AOwner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(Index); }

private:
    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
};

} // namespace effects
