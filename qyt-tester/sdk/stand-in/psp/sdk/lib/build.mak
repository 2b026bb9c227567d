# Stands in for the SDK's build.mak in the tests of qyt-tester/Makefile: from
# the variables a program's Makefile sets, the commands that the SDK runs for
# a user program, for `make -n` to print. The SDK's libraries follow the
# program's own; with BUILD_PRX = 1 the EBOOT holds the PRX, else the
# stripped ELF; an icon not given is NULL.
CC = psp-gcc
CXX = psp-g++
PSP_FW_VERSION ?= 600
PSP_EBOOT_ICON ?= NULL
sdk_flags = -I. -I$(PSPSDK)/../include -I$(PSPSDK)/include -D_PSP_FW_VERSION=$(PSP_FW_VERSION)
CFLAGS := $(sdk_flags) $(CFLAGS)
CXXFLAGS := $(sdk_flags) $(CXXFLAGS)
LIBS := $(LIBS) -lpspdebug -lpspdisplay -lpspge -lpspctrl -lpspnet -lpspnet_apctl

ifeq ($(BUILD_PRX),1)
LDFLAGS := -specs=$(PSPSDK)/lib/prxspecs -Wl,-q,-T$(PSPSDK)/lib/linkfile.prx $(LDFLAGS)
module = $(TARGET).prx
else
module = $(TARGET)_strip.elf
endif

all: $(EXTRA_TARGETS)

$(TARGET).elf: $(OBJS)
	$(CXX) $(CXXFLAGS) $(LDFLAGS) $^ $(LIBS) -o $@
	psp-fixup-imports $@

$(TARGET).prx: $(TARGET).elf
	psp-prxgen $< $@

$(TARGET)_strip.elf: $(TARGET).elf
	psp-strip $< -o $@

PARAM.SFO:
	mksfoex -d MEMSIZE=1 '$(PSP_EBOOT_TITLE)' $@

EBOOT.PBP: $(module) PARAM.SFO
	pack-pbp $@ PARAM.SFO $(PSP_EBOOT_ICON) NULL NULL NULL NULL $(module) NULL
