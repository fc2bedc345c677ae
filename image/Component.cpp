#include "Component.h"

#include <algorithm>

namespace effects {

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
    if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
    // Free owned components newest first; each one leaves our list as it goes.
    while (!FComponents.empty()) {
        TComponent* Last = FComponents.back();
        delete Last;
    }
    if (FOwner) {
        auto& List = FOwner->FComponents;
        List.erase(std::remove(List.begin(), List.end(), this), List.end());
    }
}

} // namespace effects
