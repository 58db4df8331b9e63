#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

// An application's accessibility tree as typed nodes. A node is found by its slot and its
// generation, which is unique in the world: a reference to a node reaches it in constant time,
// and once the node has left the tree no later node in its slot answers to it. A node's own keys
// stay in their scenario form (keys in the order given, numbers as given), so that a dump gives the
// tree back as it came; the structure (children, parent, place, ids) is typed.
//
// Thread-safety: plain values; World guards them with its mutex. SharedTree copies share one
// tree until one of them edits it.

namespace platform::sim {

using Json = nlohmann::ordered_json;
using NodeIndex = std::uint32_t;

struct ElementNode {
  // The element's own keys as given; "children", when given, holds null at its place among them.
  Json fields = Json::object();
  std::vector<NodeIndex> children;
  NodeIndex parent = 0;     // the root's is itself
  std::uint32_t place = 0;  // its index among its parent's children
  std::uint64_t generation = 0;
  bool live = true;
};

// Claims a scenario id for the element being checked; false when the id is taken.
using ClaimId = std::function<bool(const std::string& id)>;

// Checks one element and its children (every key, value type and attribute value form) and
// claims every "id". where is the element's JSON Pointer in the scenario, for messages. Throws
// ScenarioError on a malformed element or an id already taken.
void checkElementTree(const Json& element, const std::string& where, const ClaimId& claim);

// Checks the element's own keys only (its "children" are not looked at).
void checkElementFields(const Json& fields, const std::string& where, const ClaimId& claim);

// Checks a list of children of the element at where.
void checkChildren(const Json& children, const std::string& where, const ClaimId& claim);

class ElementTree {
 public:
  static constexpr NodeIndex kRoot = 0;

  // The tree of a checked scenario form; every node takes a new generation.
  ElementTree(const Json& ui, std::uint64_t& nextGeneration);

  const ElementNode& node(NodeIndex index) const { return nodes_[index]; }
  // The live node in that slot with that generation, or null.
  const ElementNode* find(NodeIndex index, std::uint64_t generation) const;
  // The live node with that scenario id.
  std::optional<NodeIndex> findId(const std::string& id) const;
  // The node's scenario id, or null.
  static const std::string* idOf(const ElementNode& node);
  // Whether node is ancestor or below it.
  bool within(NodeIndex node, NodeIndex ancestor) const;
  // The node's place as a JSON Pointer below the root: "/children/0/children/1" ("" the root).
  std::string path(NodeIndex index) const;
  // Calls visit with each live scenario id and its node.
  void forEachId(const std::function<void(const std::string&, NodeIndex)>& visit) const;

  // The scenario form of the node and everything below it.
  Json form(NodeIndex index = kRoot) const;

  // Edits. REQUIRES: what they are given was checked, and its ids are free.
  // The element's own keys become fields, the children staying. REQUIRES: fields hold the
  // "children" placeholder where the node's did.
  void setFields(NodeIndex index, Json fields);
  // The element's own keys to change in place. REQUIRES: its "id" and "children" stay.
  Json& fields(NodeIndex index) { return nodes_[index].fields; }
  // The node's children leave the tree; new ones are made from the list.
  void replaceChildren(NodeIndex index, const Json& children, std::uint64_t& nextGeneration);
  // A new child from the element, after the others.
  void appendChild(NodeIndex index, const Json& element, std::uint64_t& nextGeneration);
  // The node and its children leave the tree and a new node from the element takes its place
  // (the root stays the root: its keys and children are replaced).
  void replaceNode(NodeIndex index, const Json& element, std::uint64_t& nextGeneration);
  // The nodes below the root whose "windowNumber" is windowNumber (none below another of them).
  std::vector<NodeIndex> windowElements(std::uint32_t windowNumber) const;
  // The nodes leave the tree with their children. REQUIRES: none is below another, nor the root.
  void removeNodes(const std::vector<NodeIndex>& nodes);

 private:
  NodeIndex add(const Json& element, NodeIndex parent, std::uint32_t place,
                std::uint64_t& nextGeneration);
  void fill(NodeIndex index, const Json& element, std::uint64_t& nextGeneration);
  void remove(NodeIndex index);
  void renumber(NodeIndex parent);

  std::vector<ElementNode> nodes_;
  std::vector<NodeIndex> free_;  // slots of nodes that left
  std::unordered_map<std::string, NodeIndex> ids_;
};

// An application's tree, shared by copies of the world until one of them edits it.
class SharedTree {
 public:
  SharedTree() = default;
  explicit SharedTree(ElementTree tree) : tree_(std::make_shared<ElementTree>(std::move(tree))) {}

  const ElementTree& operator*() const { return *tree_; }
  const ElementTree* operator->() const { return tree_.get(); }
  // The tree to change: a copy of its own first while another world shares it.
  ElementTree& edit();

 private:
  std::shared_ptr<ElementTree> tree_;
};

}  // namespace platform::sim
