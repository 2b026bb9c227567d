# Stands in for the SDK's build.mak in the tests: from the variables a
# program's Makefile sets, the commands that the SDK runs for a user program,
# for `make -n` to print, with the SDK's rules. The include folders come
# before the program's C flags, and the C flags before its C++ and assembler
# flags: a Makefile that writes CXXFLAGS = $(CFLAGS) ..., as the SDK's samples
# do, gets its C flags twice in a C++ compile. The program is linked with the
# C driver, as make's own LINK.c does, the SDK's libraries after the
# program's own; with BUILD_PRX = 1 the export object is one of the ELF's
# prerequisites and the EBOOT holds the PRX, else the stripped ELF. A picture
# not given is NULL. PARAM.SFO's MEMSIZE is 1 for system software above 3.90
# and 0 up to it, unless PSP_LARGE_MEMORY asks for 0, 1 or 2.
CC = psp-gcc
CXX = psp-g++
PSP_FW_VERSION ?= 600
PSP_EBOOT_ICON ?= NULL
PSP_EBOOT_ICON1 ?= NULL
PSP_EBOOT_PIC0 ?= NULL
PSP_EBOOT_PIC1 ?= NULL
PSP_EBOOT_SND0 ?= NULL
ifndef PSP_EBOOT_TITLE
PSP_EBOOT_TITLE = $(TARGET)
endif

INCDIR := $(INCDIR) . $(PSPDEV)/psp/include $(PSPSDK)/include
CFLAGS := $(addprefix -I,$(INCDIR)) $(CFLAGS) -D_PSP_FW_VERSION=$(PSP_FW_VERSION)
CXXFLAGS := $(CFLAGS) $(CXXFLAGS)
ASFLAGS := $(CFLAGS) $(ASFLAGS)
LDFLAGS := $(LDFLAGS) -Wl,-zmax-page-size=128
LIBS := $(LIBS) -lpspdebug -lpspdisplay -lpspge -lpspctrl -lpspnet -lpspnet_apctl

ifeq ($(BUILD_PRX),1)
LDFLAGS := -specs=$(PSPSDK)/lib/prxspecs -Wl,-q,-T$(PSPSDK)/lib/linkfile.prx $(LDFLAGS)
ifdef PRX_EXPORTS
export_object = $(PRX_EXPORTS:.exp=.o)
else
export_object = $(PSPSDK)/lib/prxexports.o
endif
final_target = $(TARGET).prx
module = $(TARGET).prx
else
final_target = $(TARGET).elf
module = $(TARGET)_strip.elf
endif

ifeq ($(PSP_LARGE_MEMORY),0)
EXPAND_MEMORY = 0
else ifeq ($(PSP_LARGE_MEMORY),1)
EXPAND_MEMORY = 1
else ifeq ($(PSP_LARGE_MEMORY),2)
EXPAND_MEMORY = 2
else ifeq ($(shell test $(PSP_FW_VERSION) -gt 390 && echo above),above)
EXPAND_MEMORY = 1
else
EXPAND_MEMORY = 0
endif

.PHONY: all clean rebuild

all: $(EXTRA_TARGETS) $(final_target)

$(TARGET).elf: $(OBJS) $(export_object)
	$(LINK.c) $^ $(LIBS) -o $@
ifneq ($(NO_FIXUP_IMPORTS),1)
	psp-fixup-imports $@
endif

$(TARGET).prx: $(TARGET).elf
	psp-prxgen $< $@

$(TARGET)_strip.elf: $(TARGET).elf
	psp-strip $< -o $@

PARAM.SFO:
	mksfoex -d MEMSIZE=$(EXPAND_MEMORY) '$(PSP_EBOOT_TITLE)' $@

EBOOT.PBP: $(module) PARAM.SFO
	pack-pbp $@ PARAM.SFO $(PSP_EBOOT_ICON) $(PSP_EBOOT_ICON1) $(PSP_EBOOT_PIC0) $(PSP_EBOOT_PIC1) $(PSP_EBOOT_SND0) $(module) NULL

clean:
	-rm -f $(final_target) $(EXTRA_CLEAN) $(OBJS) PARAM.SFO EBOOT.PBP $(EXTRA_TARGETS)

rebuild: clean all
