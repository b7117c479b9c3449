/*
 * Gives the processor base its defaults, which refuse `process` and `add` and answer no to both
 * queries, and implements the chain, which hands one container to its components in turn and
 * answers yes only if each component does.
 */
#include "layout/processor.h"

#include "util/errors.h"

#include <algorithm>
#include <string>

namespace vellora::layout {

namespace {

std::string name_of(const ProcessorComponent& component) {
  const auto id = component.layout_id();
  return id ? "processor \"" + std::string(*id) + "\"" : std::string("this processor");
}

}  // namespace

void ProcessorComponent::process(photo::ImageContainer&) {
  throw NotImplementedError(name_of(*this) + " does not implement process");
}

void ProcessorComponent::add(ProcessorComponent&) {
  throw NotImplementedError(name_of(*this) + " cannot hold other processors");
}

bool ProcessorComponent::reads_picture_once(bool) const { return false; }

bool ProcessorComponent::draws_in_proportion() const { return false; }

settings::Config& ProcessorComponent::config() const {
  if (m_config == nullptr) throw Error(name_of(*this) + " has no settings object");
  return *m_config;
}

void ProcessorChain::add(ProcessorComponent& component) { m_components.push_back(&component); }

void ProcessorChain::process(photo::ImageContainer& container) {
  for (ProcessorComponent* component : m_components) component->process(container);
}

bool ProcessorChain::reads_picture_once(bool first_step) const {
  // Only the front component sees the caller's `first_step`; the rest get false. For a shadow
  // followed by a plain blur, the blur is asked with false and refuses, so the chain does too.
  bool first = first_step;
  for (const ProcessorComponent* component : m_components) {
    if (!component->reads_picture_once(first)) return false;
    first = false;
  }
  return true;
}

bool ProcessorChain::draws_in_proportion() const {
  return std::all_of(m_components.begin(), m_components.end(),
                     [](const ProcessorComponent* component) { return component->draws_in_proportion(); });
}

}  // namespace vellora::layout
