// The configuration printout: a tree of print nodes that the model objects fill (groups with a
// heading, items with a label and a value), and the manager that prints it as an indented
// outline through the tools' line printer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vek::toolcommon {
class Printer;
class Printing;
}  // namespace vek::toolcommon

namespace vek::halda {

class PrintCfgMgr;

/// A print node.
class PrintItemIf {
 public:
  virtual ~PrintItemIf() = default;
  /// Prints the node at `indent`; false stops the walk of its parent.
  virtual bool PrintItemIf_PrintItem(PrintCfgMgr& mgr, int16_t indent) = 0;
  /// The nodes it holds, itself included.
  virtual int16_t GetCount() = 0;
};

/// A group of a printout: a heading over its children. A group owns its children.
class PrintGroup : public PrintItemIf {
 public:
  std::string Label;

  void Init(const std::string& label) { Label = label; }
  /// A new group with that label, appended and returned.
  virtual std::shared_ptr<PrintGroup> AddGroup(const std::string& label);
  virtual void AddItem(const std::string& label, const std::string& value);
  /// A group without children prints nothing; else its heading, then each child one level in,
  /// stopping at the first child that answers false.
  bool PrintItemIf_PrintItem(PrintCfgMgr& mgr, int16_t indent) override;
  /// 1 and the children's counts.
  int16_t GetCount() override;
  const std::vector<std::shared_ptr<PrintItemIf>>& Children() const { return children_; }

 private:
  std::vector<std::shared_ptr<PrintItemIf>> children_;
};

/// A setting of a printout.
class PrintItem : public PrintItemIf {
 public:
  std::string Label;
  std::string Value;

  void Init(const std::string& label, const std::string& value) {
    Label = label;
    Value = value;
  }
  bool PrintItemIf_PrintItem(PrintCfgMgr& mgr, int16_t indent) override;
  int16_t GetCount() override { return 1; }
};

/// One printout: its tree and its type (only type 0 prints).
class PrintCfgMgr {
 public:
  PrintCfgMgr();
  ~PrintCfgMgr();

  void Init(int32_t t);
  std::shared_ptr<halda::PrintGroup> GetRootGroup();
  int32_t GetType() const { return type_; }
  /// Prints the document for type 0 (after question 810) and answers its result; any other type
  /// prints nothing and answers false. The tool is busy meanwhile.
  bool PrintCfg();
  /// A heading line for a group with a label; always true.
  bool PrintGroup(halda::PrintGroup& grp, int16_t indent);
  /// A line "label: value", or the value alone; always true.
  bool PrintItem(halda::PrintItem& item, int16_t indent);

  /// Where it prints: the program's printer, a recording one in tests.
  toolcommon::Printer* Printer = nullptr;
  /// The display name of the document printed.
  std::string DocumentName;

  /// 4 blanks per level; none at 0 or below.
  static std::string Indent(int n);

 private:
  bool PrintDocument();

  int32_t type_ = 0;
  std::shared_ptr<halda::PrintGroup> root_;
  std::unique_ptr<toolcommon::Printing> lines_;
};

}  // namespace vek::halda
