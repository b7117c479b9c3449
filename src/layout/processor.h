// The processor family: every step that changes a photo's picture takes the
// photo's container, reads its working image and hands a new one back with
// update_watermark_img(). Processors keep no state from one photo to the
// next; each is made once at start-up and reused for every photo of every
// run. Errors are not caught here: they go up through the chain to the batch
// run, and since a step replaces the working image only at its end, the
// container then still holds the picture from before the failing step.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vellora::photo {
class ImageContainer;
}
namespace vellora::settings {
class Config;
}

namespace vellora::layout {

class ProcessorComponent {
public:
  // Refers to the shared settings object, which outlives the processor.
  // `layout_id` and `layout_name` are the class's LAYOUT_ID and LAYOUT_NAME;
  // each concrete processor names them once, in its constructor.
  explicit ProcessorComponent(settings::Config& config, std::optional<std::string_view> layout_id = std::nullopt,
                              std::optional<std::string_view> layout_name = std::nullopt)
      : m_config(&config), m_layout_id(layout_id), m_layout_name(layout_name) {}
  virtual ~ProcessorComponent() = default;
  ProcessorComponent(const ProcessorComponent&) = delete;
  ProcessorComponent& operator=(const ProcessorComponent&) = delete;

  // The class's LAYOUT_ID: the value layout.type stores for a layout.
  // Absent in the base and the chain.
  std::optional<std::string_view> layout_id() const { return m_layout_id; }
  // The class's LAYOUT_NAME, shown in the layout menu; absent for every
  // processor that is not offered as a layout. It is the Chinese name, the
  // catalogue's id: the console looks it up (lang::tr) where it shows it,
  // and pictures carry it as it is.
  std::optional<std::string_view> layout_name() const { return m_layout_name; }

  // Replaces the container's working image. The base throws
  // vellora::NotImplementedError.
  virtual void process(photo::ImageContainer& container);
  // Appends a processor; only the chain offers it, the base throws
  // vellora::NotImplementedError.
  virtual void add(ProcessorComponent& component);

  // Whether process() reads the working image once, top to bottom, when it
  // is the `first_step` on a photo (the working image is then the photo as
  // opened) or comes after other steps; a container may then stream its
  // photo (photo::SourceReads::Once), and a second read of a streamed photo
  // fails it with "out of order read". False in the base, so a processor
  // streams only when it says it may.
  virtual bool reads_picture_once(bool first_step) const;
  // Whether process() draws in proportion to the picture, so that a photo
  // framed from a smaller read and then scaled down comes within two levels
  // of one framed whole and scaled down. False in the base and wherever a
  // step works in whole pixels whatever the picture's size (a blur radius, a
  // shadow's offset, a border line).
  virtual bool draws_in_proportion() const;

protected:
  ProcessorComponent() = default;
  // The shared settings object; throws vellora::Error for the chain, which
  // has none.
  settings::Config& config() const;

private:
  settings::Config* m_config = nullptr;
  std::optional<std::string_view> m_layout_id;
  std::optional<std::string_view> m_layout_name;
};

// Runs processors in the order added, each on the same container, so each
// sees the working image the one before it left. It refers to its
// processors and does not own them. An empty chain leaves the container as
// it is.
class ProcessorChain : public ProcessorComponent {
public:
  ProcessorChain() = default;

  void add(ProcessorComponent& component) override;
  void process(photo::ImageContainer& container) override;
  // True when every component reads the picture once where it stands in
  // the chain.
  bool reads_picture_once(bool first_step = true) const override;
  // True when every component draws in proportion.
  bool draws_in_proportion() const override;

  const std::vector<ProcessorComponent*>& components() const { return m_components; }

private:
  std::vector<ProcessorComponent*> m_components;
};

}  // namespace vellora::layout
