/*
 * Keeps the ownership tree consistent from both ends: construction appends a component to its
 * owner's list, and destruction frees what it owns and then leaves that list. Lookups cover direct
 * children only, in order of creation.
 */
#include "platform/vcl/Classes.h"

#include "platform/charset/Cp1251.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    // Last made, first freed: a control goes before the panel it may sit on.
    while (!components_.empty()) {
        TComponent* last = components_.back();
        components_.pop_back();
        // Cleared first, so that the child's destructor does not search the list this loop is
        // still emptying.
        last->owner_ = nullptr;
        delete last;
    }
    if (owner_) {
        auto& siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount())
        return nullptr;
    return components_[static_cast<size_t>(index)];
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* component : components_)
        if (AnsiSameText(component->Name, name))
            return component;
    return nullptr;
}
