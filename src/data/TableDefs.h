// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The columns of every in-memory table of the program, in one place. Each
// function declares the columns on a closed table (any earlier declarations
// are dropped); the caller then runs CreateDataSet.

namespace kpl27 {

class TMyADODataset;

// Work frame tables.
void DefineQuery_NameList(TMyADODataset &ds);
void DefineQuery_Access(TMyADODataset &ds);
void DefineQuery_Debug(TMyADODataset &ds);
void DefineQuery_Trace(TMyADODataset &ds);
// Report tables.
void DefineRepData_DevInfo(TMyADODataset &ds);
void DefineRepData_NameList(TMyADODataset &ds);
void DefineRepData_Online(TMyADODataset &ds);
void DefineRepData_Diagnose(TMyADODataset &ds);
// The card view dialog's own access table (with a Selected column).
void DefineCardView_Access(TMyADODataset &ds);

}  // namespace kpl27
