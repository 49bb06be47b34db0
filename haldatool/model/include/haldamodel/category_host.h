// What the categories ask of the rest of HaldaTool: the tool's mode, the module project and the
// connection, the windows they open, the view's live refresh and its property-list fill; and the
// steps the categories share (group rows' remembered states, runs of catalogue parameters joining
// a job or a printout). The program installs its host at start-up; tests script one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/containers.h"
#include "haldamodel/model_if.h"
#include "haldamodel/prop_list.h"
#include "haldamodel/tes_param.h"

namespace vek::halda {

/// The stand-in is not in VEKMode, changes no address and opens nothing; its live refresh and its
/// property-list fill are the views' own.
class CategoryHostIf {
 public:
  virtual ~CategoryHostIf() = default;
  /// The tool was started for a module of a project.
  virtual bool IsVEKMode() { return false; }
  /// The module project follows the controller to its new address.
  virtual bool SetAddress(int16_t pla, int16_t ela) { return false; }
  /// Ends the connection to the controller without a message.
  virtual void Disconnect() {}
  /// The communication settings dialog for the connected controller's software.
  virtual void ShowComSettings() {}
  /// Rebuilds the run objects that depend on the configuration.
  virtual void SetupRunDigObjs() {}
  /// The picture selection over the main window, opened on `path`: true, and `path` the chosen
  /// picture, when the user confirms.
  virtual bool SelectPicture(std::string& path) { return false; }
  /// The view's live refresh of `object`, quiet: connects without dialogs when needed and, when
  /// connected, reads the metrics the object adds. Without a connection nothing is read and the
  /// metrics keep their values.
  virtual void Refresh(RefreshableIf& object);
  /// A row for each parameter (every one, disabled when it does not apply, unless
  /// `onlyApplicable`).
  virtual void AddParams(PropItems& list, const std::vector<std::shared_ptr<TesParam>>& params, bool onlyApplicable);
  /// The group's heading row (its name as key, its label as caption and description, the group
  /// bound) followed by a row for every one of its parameters; the heading is returned.
  virtual PropItem* AddParamGroup(PropItems& list, const std::shared_ptr<ParamGroup>& group);
};

/// Installs the host; the caller keeps it alive while the model is used. Null puts the stand-in
/// back.
void SetCategoryHost(CategoryHostIf* host);
CategoryHostIf& CategoryHost();

namespace CatSub {

/// What the stand-in's property-list fill does, and the views' fill too.
void FillParams(PropItems& list, const std::vector<std::shared_ptr<TesParam>>& params, bool onlyApplicable);
PropItem* FillParamGroup(PropItems& list, const std::shared_ptr<ParamGroup>& group);

/// The remembered state of the group `key` in the settings file's `section`, `def` when none is.
bool ReadExpanded(const std::string& section, const std::string& key, bool def);
/// Appends a group row with its caption as description and its remembered expanded state.
PropItem* AddGroupRow(PropItems& list, const std::string& section, const std::string& key, const std::string& caption,
                      bool expandedByDefault);
/// The catalogue parameters from `first` on, `count` of them, that exist.
std::vector<std::shared_ptr<TesParam>> ParamRange(int first, int count);
/// Each parameter of the run joins the job with rights level 1; the level before is restored.
void SynchParamRange(SynchCfgMgr& mgr, int first, int count);
/// A sub-group headed `heading` into which each parameter of the run prints itself.
std::shared_ptr<PrintGroup> PrintParamRange(PrintGroup& grp, const std::string& heading, int first, int count);
/// Walks the rows in order: `row` for each row that is not a group row, `groupEnd` for each group
/// row once the rows after it (up to the next group row or the end) have been walked, with the
/// number of them that are shown.
void WalkGroups(PropItems& items, const std::function<void(PropItem& row)>& row,
                const std::function<void(PropItem& group, int shown)>& groupEnd);
/// A row taken from the user: the default for an emptied row, checked, stored and shown again.
/// False, and nothing stored, for a text the parameter refuses (the row becomes current).
bool TakeItem(PropItem* item);
/// The model code: the value of catalogue parameter 340, 0 without it.
int32_t ModelCode();
/// A new job of that type, with confirmation, requiring rights level 1.
void StartJob(SynchCfgMgr& mgr, int16_t jobType);

}  // namespace CatSub

}  // namespace vek::halda
