// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/main_procedure.h"

#include "app/control.h"
#include "foundation/application.h"
#include "foundation/log.h"
#include "mount/motor.h"
#include "pointing/alignment.h"
#include "pointing/matrix.h"
#include "pointing/sky_line.h"
#include "pointing/stellarium.h"
#include "sky/data.h"
#include "ui/user.h"

namespace Main_Procedure {

bool Run() {
  Application::Start();
  Log::Start();
  bool has_run = false;
  if (Control::Is_First_Instance()) {
    Stellarium::Start();
    Sky_Line::Start();
    Alignment::Start();
    Matrix::Start();
    Motor::Start();
    Data::Start();
    User::Start();

    has_run = Control::Start();

    User::Finish();
    Motor::Finish();
    Matrix::Finish();
  }
  Log::Stop();
  return has_run;
}

}  // namespace Main_Procedure
