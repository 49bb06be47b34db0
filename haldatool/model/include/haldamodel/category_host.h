// What the categories and the controller objects ask of the rest of HaldaTool: the catalogue by
// number, the tool's mode, the module project and the connection, the windows they open and the
// views' commands; and the steps the categories share (group rows' expanded states in the tool's
// settings file, runs of catalogue parameters joining a job or a printout). The program installs
// its host at start-up; tests script one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/containers.h"
#include "haldamodel/model_if.h"
#include "haldamodel/prop_list.h"
#include "haldamodel/tes_param.h"

namespace vek::halda {

/// The stand-in has no catalogue, is not in VEKMode, changes no address and opens nothing; its
/// property-list fill is the views' own.
class CategoryHostIf {
 public:
  virtual ~CategoryHostIf() = default;
  /// The catalogue parameter of that number, or null.
  virtual std::shared_ptr<TesParam> GetParam(int number) { return nullptr; }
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
  /// connected, reads the metrics the object adds.
  virtual void Refresh(RefreshableIf& object) {}
  /// The views' load, synchronise and back-to-defaults commands on one object with a filter.
  virtual void LoadAll(SynchableIf& object, const std::string& filter) {}
  virtual void SynchAll(SynchableIf& object, const std::string& filter) {}
  virtual void SetDefaults(SynchableIf& object, const std::string& filter) {}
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

/// The tool's settings file, where the group rows keep their expanded states.
constexpr const char* kSettingsFile = "Halda tool.Ini";

/// The expanded state of the group `key` in the settings file's `section` (key + "_Expanded").
bool ReadExpanded(const std::string& section, const std::string& key, bool def);
/// Writes the expanded state of every group row of the list into `section`.
void SaveExpanded(const std::string& section, PropCtrl* list);
/// Appends a group row with its caption as description and its remembered expanded state.
PropItem* AddGroupRow(PropItems& list, const std::string& section, const std::string& key, const std::string& caption,
                      bool expandedByDefault);
/// The catalogue parameters from `first` on, `count` of them, that exist.
std::vector<std::shared_ptr<TesParam>> ParamRange(int first, int count);
/// Each parameter of the run joins the job with rights level 1; the level before is restored.
void SynchParamRange(SynchCfgMgr& mgr, int first, int count);
/// A sub-group headed `heading` into which each parameter of the run prints itself.
std::shared_ptr<PrintGroup> PrintParamRange(PrintGroup& grp, const std::string& heading, int first, int count);
/// The model code: the value of catalogue parameter 340, 0 without it.
int32_t ModelCode();
/// The value of a parameter as a whole number, 0 without a parameter or a number.
int32_t ParamInt(const std::shared_ptr<TesParam>& param);
/// A new job of that type, with confirmation, requiring rights level 1.
void StartJob(SynchCfgMgr& mgr, int16_t jobType);

}  // namespace CatSub

}  // namespace vek::halda
