// What a signal processor delivers for one measurement. The program holds
// no processor of its own; this is the argument with which reprocessed
// results enter a measurement.
#pragma once

#include "shared/signal_processing/measurement_warning.h"
#include "shared/signal_processing/signal_data.h"

namespace signal_processing {

struct alg_output {
  String proc_name;
  TMScan processed_mscan;
  TCScan cscan;
  optional<TCircle> circle_shape;
  optional<TBead> bead_shape;
  TAScanProcessingTagCollection tags;
  optional<float> measured_indentation_mm;
  optional<float> measured_front_thickness_mm;
  optional<float> measured_stack_thickness_mm;
  optional<float> measured_energy;
  optional<float> acoustical_contact_quality;
  optional<float> probe_angle_deg;
  TMeasurementWarning warning;
};

}  // namespace signal_processing
