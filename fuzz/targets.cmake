# Every fuzz target: its entry point fuzz/<name>_fuzz.cpp and the libraries
# it needs. The fuzz build (fuzz/CMakeLists.txt) makes one libFuzzer program
# of each; the normal build replays each one's corpus and regression inputs
# through the same entry point (tests/fuzz).
set(TEV_FUZZ_TARGETS
  sevenzip
  psd
  dds
  tga
  imagecodecs
  engine_binary
  engine_values
  linker_assembly
  linker_archive
  livelink
  package
  package_description
  vgrasm
  vgrar
  news
  json_database
  json_stack
  json_workflow
  json_settings
  svg
)
set(TEV_FUZZ_LIBS_sevenzip tev_archive Qt5::Core)
set(TEV_FUZZ_LIBS_psd tev_archive_psd tev_archive_psd_codecs tev_psdreader Qt5::Core)
set(TEV_FUZZ_LIBS_dds tev_archive_psd Qt5::Core)
set(TEV_FUZZ_LIBS_tga tev_image_codecs Qt5::Core)
set(TEV_FUZZ_LIBS_imagecodecs tev_image_codecs Qt5::Core)
set(TEV_FUZZ_LIBS_engine_binary sorbex_ogl3_core Qt5::Core)
set(TEV_FUZZ_LIBS_engine_values sorbex_ogl3_core Qt5::Core)
set(TEV_FUZZ_LIBS_linker_assembly sorbex_linker_core sorbex_ogl3_core Qt5::Core)
set(TEV_FUZZ_LIBS_linker_archive sorbex_linker_core sorbex_ogl3_core tev_archive Qt5::Core)
set(TEV_FUZZ_LIBS_livelink sorbex_link_internal Qt5::Core)
set(TEV_FUZZ_LIBS_package tev_vgrdatacontrol Qt5::Core)
set(TEV_FUZZ_LIBS_package_description tev_nimbra Qt5::Core)
set(TEV_FUZZ_LIBS_vgrasm tev_vgrdatacontrol Qt5::Core)
set(TEV_FUZZ_LIBS_vgrar tev_vgrdatacontrol Qt5::Core)
set(TEV_FUZZ_LIBS_news tev_app_news Qt5::Core)
set(TEV_FUZZ_LIBS_json_database tev_assets Qt5::Core)
set(TEV_FUZZ_LIBS_json_stack tev_metacompositing Qt5::Core)
set(TEV_FUZZ_LIBS_json_workflow tev_renderablebase Qt5::Core)
set(TEV_FUZZ_LIBS_json_settings tev_app_settings Qt5::Core)
set(TEV_FUZZ_LIBS_svg tev_cooker_svg Qt5::Core)
